// The system SAX reader of this build (the system component on Windows, our
// own over Expat elsewhere): the events a namespace-aware reader reports, and
// the codes a parse answers with. Where Wine's component answers otherwise
// than Windows' does, the case skips under Wine and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "native_subjects.h"
#include "sax_recording.h"
#include "test_support/system_sax_reader.h"

namespace platform::contract {
namespace {

// Each test gets its own apartment and reader. The constructor only expects success, so a failed
// creation still leaves `reader` null, and every test asserts it is set before using it.
class SystemSaxReaderContract : public ::testing::Test {
 protected:
  SystemSaxReaderContract() {
    EXPECT_EQ(subject.components.enterApartment(apartment), error::Success);
    EXPECT_EQ(subject.components.createSystemSaxReader(reader), error::Success);
  }

  // Members are destroyed in reverse order: the reader goes first, then the apartment, then the
  // components that made both.
  NativeXmlComponentsSubject subject;
  std::unique_ptr<ComApartment> apartment;
  std::unique_ptr<XmlSaxReader> reader;
};

// The default `PieceSource` hands this over at most five bytes per read, which splits names,
// entities and the CDATA section across reads. The single expected text line shows the entity and
// CDATA decoded, the CRLF inside `child` turned into "\n", and the recorder joining the pieces.
const char kDocument[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<a:root xmlns:a=\"urn:a\"><a:item plain=\"1\" a:q=\"&lt;2&gt;\">"
    "<child xmlns=\"urn:d\">t&amp;x<![CDATA[<y>]]>\r\nz</child><a:e/></a:item></a:root>";

// A declaration is reported before its element and, as the component does by
// default, also counted among the element's attributes.
TEST_F(SystemSaxReaderContract, ReportsNamesPrefixesAttributesAndText) {
  ASSERT_NE(reader, nullptr);
  PieceSource source(kDocument);
  SaxRecorder recorder;
  ASSERT_EQ(reader->parse(source, recorder), error::Success);
  // The unprefixed `plain` gets an empty URI while `a:q` takes urn:a. Each declaration shows as an
  // attribute with empty URI and local name, and the default namespace is announced with an empty
  // prefix.
  const std::vector<std::string> expected = {
      "document",
      "prefix a=urn:a",
      "start urn:a|root|a:root [||xmlns:a=urn:a]",
      "start urn:a|item|a:item [|plain|plain=1] [urn:a|q|a:q=<2>]",
      "prefix =urn:d",
      "start urn:d|child|child [||xmlns=urn:d]",
      "text t&x<y>\nz",
      "end urn:d|child|child",
      "start urn:a|e|a:e",
      "end urn:a|e|a:e",
      "end urn:a|item|a:item",
      "end urn:a|root|a:root",
  };
  EXPECT_EQ(recorder.events, expected);
  EXPECT_TRUE(recorder.problems.empty());
}

TEST_F(SystemSaxReaderContract, DeclarationsKeepTheirPlaceAmongTheAttributes) {
  ASSERT_NE(reader, nullptr);
  if (test_support::runningUnderWine()) {
    GTEST_SKIP() << "Wine's XML component lists an element's namespace declarations after its "
                    "other attributes; Windows' keeps the document's order";
  }
  PieceSource source("<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" x=\"1\" p:y=\"2\"/>");
  SaxRecorder recorder;
  ASSERT_EQ(reader->parse(source, recorder), error::Success);
  // The five events are the document, two prefixes, the start and the end, so the start is at
  // index 3.
  ASSERT_EQ(recorder.events.size(), 5u);
  EXPECT_EQ(recorder.events[3],
            "start urn:p|a|p:a [||xmlns:p=urn:p] [||xmlns=urn:d] [|x|x=1] [urn:p|y|p:y=2]");
}

// A refused event ends the parse at once with hresult::Fail; memory running
// out in a handler ends it with hresult::OutOfMemory.
TEST_F(SystemSaxReaderContract, ARefusedOrFailedEventEndsTheParse) {
  ASSERT_NE(reader, nullptr);
  struct Case {
    const char* event;
    bool throwBadAlloc;
    ErrorCode result;
  };
  // Each event string is matched as a prefix of the recorded line. "start urn:d" hits `child`, and
  // "end urn:a|e" hits the close of the empty `a:e`. The last case throws `bad_alloc` at the start
  // of `a:e` instead of returning false.
  const Case cases[] = {
      {"document", false, hresult::Fail},  {"prefix", false, hresult::Fail},
      {"start urn:d", false, hresult::Fail}, {"text", false, hresult::Fail},
      {"end urn:a|e", false, hresult::Fail}, {"start urn:a|e", true, hresult::OutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // A source is used up by one parse, so every case needs a fresh one.
    PieceSource source(kDocument);
    SaxRecorder recorder;
    recorder.refuseAt = c.event;
    recorder.throwInstead = c.throwBadAlloc;
    EXPECT_EQ(reader->parse(source, recorder), c.result);
    ASSERT_FALSE(recorder.events.empty());
    // `note` records a line before refusing it, so the refused line must be the last one; any
    // later line means the reader kept calling the handler.
    EXPECT_TRUE(recorder.events.back().starts_with(c.event)) << "events went on after it";
  }
}

TEST_F(SystemSaxReaderContract, ADocumentThatIsNotWellFormedFailsAndIsReported) {
  ASSERT_NE(reader, nullptr);
  // The cases are a mismatched end tag, no input at all, a second root element and text with no
  // element. Each must be reported as exactly one fatal error.
  for (const char* document : {"<a><b></a>", "", "<a>x</a><b/>", "just text"}) {
    SCOPED_TRACE(document);
    PieceSource source(document);
    SaxRecorder recorder;
    EXPECT_NE(reader->parse(source, recorder), error::Success);
    EXPECT_EQ(recorder.problemsOf(XmlSaxHandler::Problem::FatalError), 1u);
  }
}

TEST_F(SystemSaxReaderContract, ABrokenDocumentIsToldFromARefusal) {
  ASSERT_NE(reader, nullptr);
  if (test_support::runningUnderWine()) {
    GTEST_SKIP() << "Wine's XML component answers every document that is not well-formed with "
                    "E_FAIL, the code of a refusal; Windows' with a parse error code of its own";
  }
  PieceSource source("<a><b></a>");
  SaxRecorder recorder;
  const ErrorCode result = reader->parse(source, recorder);
  EXPECT_NE(result, error::Success);
  // Differing from `hresult::Fail` lets a caller tell a broken document apart from a handler's
  // refusal.
  EXPECT_NE(result, hresult::Fail);
}

TEST_F(SystemSaxReaderContract, AFailingSourceEndsTheParseWithItsCode) {
  ASSERT_NE(reader, nullptr);
  // Once its text is used up, the source answers with this code instead of a zero-byte read.
  PieceSource source("<a><b>text that never ends", 5, error::InternetConnectionReset);
  SaxRecorder recorder;
  EXPECT_EQ(reader->parse(source, recorder), error::InternetConnectionReset);
  // The parse may not stop before the source runs dry.
  ASSERT_GE(recorder.events.size(), 3u);
  // Events 0 and 1 are the document and `a`. Seeing `b` proves the reader passed on what arrived
  // before the source failed.
  EXPECT_EQ(recorder.events[2], "start |b|b");
}

TEST_F(SystemSaxReaderContract, EachParseStartsAfresh) {
  ASSERT_NE(reader, nullptr);
  // This parse stops with `a` and `b` still open. The second parse must show nothing left over
  // from it.
  PieceSource broken("<a><b>");
  SaxRecorder first;
  EXPECT_NE(reader->parse(broken, first), error::Success);
  PieceSource whole("<n:a xmlns:n=\"urn:n\"/>");
  SaxRecorder second;
  EXPECT_EQ(reader->parse(whole, second), error::Success);
  EXPECT_EQ(second.events,
            (std::vector<std::string>{"document", "prefix n=urn:n",
                                      "start urn:n|a|n:a [||xmlns:n=urn:n]", "end urn:n|a|n:a"}));
}

}  // namespace
}  // namespace platform::contract
