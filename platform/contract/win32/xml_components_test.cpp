// The Win32 XML components backend against the system's own components
// (Wine's in CI): the stream object the components read, the events both SAX
// readers report, how a parse ends when the source, the handler or the
// document fails, and the DOM document's nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "contract_support.h"
#include "native_subjects.h"
#include "sax_recording.h"
#include "win32_ports.h"
#include "xml_adapters_win32.h"

namespace platform::contract {
namespace {

using win32::ComPtr;
using win32::StreamAdapter;

// Each test stays in the apartment for its length.
class Win32Xml : public ::testing::Test {
 protected:
  // An ASSERT in SetUp ends the test before its body runs if the apartment cannot be entered.
  void SetUp() override { ASSERT_EQ(components.enterApartment(apartment), error::Success); }
  win32::Win32XmlComponents components;
  // Declared after `components`, so the apartment is destroyed, and left, before the components
  // object is.
  std::unique_ptr<ComApartment> apartment;
};

// ---- the stream the components read

TEST_F(Win32Xml, TheStreamAnswersOnlyReadingAndItsTwoInterfaces) {
  // The second argument is the most bytes one read hands out; 4096 lets "<a/>" come in a single
  // read.
  PieceSource source("<a/>", 4096);
  ComPtr<StreamAdapter> stream(StreamAdapter::create(&source));
  ASSERT_TRUE(stream);

  constexpr IID kIStream = {0x0000000c, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
  constexpr IID kIUnknown = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
  constexpr IID kISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce,
                                      {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
  // Both interfaces yield the very IStream pointer. Each successful query adds a reference, which
  // the Release gives back.
  for (const IID& iid : {kIStream, kIUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(stream->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IStream*>(stream.get()));
    static_cast<IUnknown*>(out)->Release();
  }
  // `out` starts non-null so the check below proves that a refused query clears it.
  void* out = &source;
  EXPECT_EQ(stream->QueryInterface(kISequentialStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  char buffer[16];
  // 99 shows whether Read really writes the count.
  ULONG read = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, read), "<a/>");
  // At the end: success without bytes, told apart from S_OK.
  read = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  // A null count pointer is accepted, and the end is still reported as S_FALSE.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), S_FALSE);

  ULARGE_INTEGER position{};
  STATSTG stat{};
  // `clone` starts non-null so the check after Clone proves it was cleared.
  IStream* clone = stream.get();
  // Every method other than reading answers E_FAIL.
  EXPECT_EQ(stream->Write(buffer, 1, nullptr), E_FAIL);
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, &position), E_FAIL);
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), E_FAIL);
  EXPECT_EQ(stream->CopyTo(nullptr, ULARGE_INTEGER{}, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(stream->Commit(0), E_FAIL);
  EXPECT_EQ(stream->Revert(), E_FAIL);
  EXPECT_EQ(stream->LockRegion(ULARGE_INTEGER{}, ULARGE_INTEGER{}, 0), E_FAIL);
  EXPECT_EQ(stream->UnlockRegion(ULARGE_INTEGER{}, ULARGE_INTEGER{}, 0), E_FAIL);
  EXPECT_EQ(stream->Stat(&stat, 0), E_FAIL);
  EXPECT_EQ(stream->Clone(&clone), E_FAIL);
  EXPECT_EQ(clone, nullptr);

  // The count goes up and down with each reference; the last one frees it.
  EXPECT_EQ(stream->AddRef(), 2u);
  // After the AddRef and this Release, the count is back at 1, the ComPtr's own reference.
  EXPECT_EQ(stream->Release(), 1u);
}

// Each source failure becomes the HRESULT that Read returns, while `sourceFailure()` keeps the
// source's own ErrorCode.
TEST_F(Win32Xml, AFailingSourceIsTheStreamsFailure) {
  const struct {
    ErrorCode source;
    HRESULT stream;
  } cases[] = {
      {error::AccessDenied, static_cast<HRESULT>(0x80070005u)},
      {error::ReadFault, static_cast<HRESULT>(0x8007001Eu)},
      {hresult::Fail, E_FAIL},
      {hresult::OutOfMemory, E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // With no text at all, the very first read reaches the failure.
    PieceSource source("", 1, c.source);
    ComPtr<StreamAdapter> stream(StreamAdapter::create(&source));
    char buffer[4];
    ULONG read = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), c.stream);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->sourceFailure(), c.source);
  }
  // A stream made without a source fails its reads with E_FAIL.
  ComPtr<StreamAdapter> detached(StreamAdapter::create(nullptr));
  char buffer[4];
  EXPECT_EQ(detached->Read(buffer, sizeof buffer, nullptr), E_FAIL);
}

// ---- both SAX readers

enum class Reader { Version40, SystemReader };

class Win32SaxReaders : public Win32Xml, public ::testing::WithParamInterface<Reader> {
 protected:
  // Uses EXPECT, so a failed creation still returns (null) and each test asserts non-null itself.
  std::unique_ptr<XmlSaxReader> reader() {
    std::unique_ptr<XmlSaxReader> out;
    const ErrorCode created = GetParam() == Reader::Version40
                                  ? components.createSaxReader(out)
                                  : components.createSystemSaxReader(out);
    EXPECT_EQ(created, error::Success) << std::hex << created;
    return out;
  }
};

// The names label the two instances in test output.
INSTANTIATE_TEST_SUITE_P(Both, Win32SaxReaders,
                         ::testing::Values(Reader::Version40, Reader::SystemReader),
                         [](const ::testing::TestParamInfo<Reader>& reader) {
                           return reader.param == Reader::Version40 ? "Version40" : "SystemReader";
                         });

TEST_P(Win32SaxReaders, NamesPrefixesAttributesAndTextsAreReported) {
  const auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  // Read in small pieces, so the reader asks more than once.
  PieceSource source(
      "<?xml version=\"1.0\"?>\r\n"
      "<s:Envelope xmlns:s=\"urn:s\" xmlns=\"urn:d\" s:id=\"7\" plain=\"v&amp;w\">"
      "<Body>a\r\nb<![CDATA[<c>]]></Body><s:x/></s:Envelope>",
      7);
  SaxRecorder handler;
  // Where declarations stand among the attributes differs between Wine and
  // Windows; the system reader's contract covers them.
  handler.recordDeclarations = false;
  // The expected events show that prefix mappings precede their element's start, and that
  // attributes read "uri|local|qname=value". They also show &amp; resolved, CRLF inside text
  // reduced to LF, and CDATA content joined into one text.
  ASSERT_EQ(reader->parse(source, handler), error::Success);
  // With 7-byte pieces, a document of well over 14 bytes needs more than two reads.
  EXPECT_GT(source.reads, 2);
  const std::vector<std::string> expected = {
      "document",
      "prefix s=urn:s",
      "prefix =urn:d",
      "start urn:s|Envelope|s:Envelope [urn:s|id|s:id=7] [|plain|plain=v&w]",
      "start urn:d|Body|Body",
      "text a\nb<c>",
      "end urn:d|Body|Body",
      "start urn:s|x|s:x",
      "end urn:s|x|s:x",
      "end urn:s|Envelope|s:Envelope",
  };
  EXPECT_EQ(handler.events, expected);
  EXPECT_TRUE(handler.problems.empty());
}

TEST_P(Win32SaxReaders, TextsArriveAsUtf16WithTheirLengths) {
  const auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  // U+00E9 and U+20AC in UTF-8, followed by markup: a text taken up to a
  // terminator instead of its length would run into it.
  PieceSource source("<a>\xC3\xA9\xE2\x82\xAC<b/>x</a>", 4096);
  // Only the texts are kept; every other event is accepted and dropped.
  struct Texts final : XmlSaxHandler {
    std::u16string text;
    bool startDocument() override { return true; }
    bool startPrefixMapping(std::u16string_view, std::u16string_view) override { return true; }
    bool startElement(std::u16string_view, std::u16string_view, std::u16string_view,
                      std::span<const XmlSaxAttribute>) override {
      return true;
    }
    bool endElement(std::u16string_view, std::u16string_view, std::u16string_view) override {
      return true;
    }
    bool characters(std::u16string_view t) override {
      text += t;
      return true;
    }
    void problem(Problem, std::int32_t, std::int32_t, std::u16string_view) override {}
  } handler;
  ASSERT_EQ(reader->parse(source, handler), error::Success);
  EXPECT_EQ(handler.text, u"\u00E9\u20ACx");
}

TEST_P(Win32SaxReaders, TheParseEndsWithTheFailuresOwnCode) {
  const auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  {
    SCOPED_TRACE("a source that fails after some bytes");
    // Four-byte pieces cover the text, then the next read fails with ReadFault, which the parse
    // must return unchanged.
    PieceSource source("<a><b>text", 4, error::ReadFault);
    SaxRecorder handler;
    EXPECT_EQ(reader->parse(source, handler), error::ReadFault);
  }
  {
    SCOPED_TRACE("a source that fails with a failure code of its own");
    PieceSource source("<a>", 4, hresult::InvalidArg);
    SaxRecorder handler;
    EXPECT_EQ(reader->parse(source, handler), hresult::InvalidArg);
  }
  {
    SCOPED_TRACE("a source that runs out of memory");
    // An exception thrown by the source must end the parse with hresult::OutOfMemory instead of
    // escaping it.
    struct Exhausted final : XmlByteSource {
      ErrorCode read(void*, std::size_t, std::size_t&) override { throw std::bad_alloc(); }
    } source;
    SaxRecorder handler;
    EXPECT_EQ(reader->parse(source, handler), hresult::OutOfMemory);
  }
  {
    SCOPED_TRACE("a handler that refuses an element");
    PieceSource source("<a><b/><c/></a>", 4096);
    SaxRecorder handler;
    handler.refuseAt = "start |b";
    // A refused event ends the parse with hresult::Fail.
    EXPECT_EQ(reader->parse(source, handler), hresult::Fail);
    // Nothing after the refused event.
    EXPECT_EQ(handler.events.back(), "start |b|b");
  }
  {
    SCOPED_TRACE("a handler that runs out of memory");
    PieceSource source("<a><b/></a>", 4096);
    SaxRecorder handler;
    handler.refuseAt = "start |b";
    // The handler throws at b's start instead of refusing it, which the parse reports as out of
    // memory.
    handler.throwInstead = true;
    EXPECT_EQ(reader->parse(source, handler), hresult::OutOfMemory);
  }
  {
    SCOPED_TRACE("a document cut off inside an element");
    // The closing tag of a does not match the open b, so the reader must report a fatal problem.
    PieceSource source("<a><b>x</a>", 4096);
    SaxRecorder handler;
    // The code is the reader's own (Wine's says no more than E_FAIL).
    EXPECT_NE(reader->parse(source, handler), error::Success);
    ASSERT_FALSE(handler.problems.empty());
    EXPECT_EQ(handler.problems.front().kind, XmlSaxHandler::Problem::FatalError);
    EXPECT_FALSE(handler.problems.front().message.empty());
    EXPECT_GE(handler.problems.front().line, 1);
  }
  // The reader is good for another parse after all that.
  PieceSource source("<ok/>", 4096);
  SaxRecorder handler;
  EXPECT_EQ(reader->parse(source, handler), error::Success);
  EXPECT_EQ(handler.events.back(), "end |ok|ok");
}

TEST_P(Win32SaxReaders, AUrlIsReadByTheReaderItself) {
  TemporaryFolder folder;
  writeFile(folder.path("doc.xml"), "<a x=\"1\"/>");
  const auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  SaxRecorder handler;
  const std::string path = folder.path("doc.xml");
  // Each byte of the path is widened to one UTF-16 unit.
  ASSERT_EQ(reader->parseUrl(std::u16string(path.begin(), path.end()), handler), error::Success);
  // Event 0 is "document", so the root's start is at index 1.
  EXPECT_EQ(handler.events.at(1), "start |a|a [|x|x=1]");

  SaxRecorder missing;
  const std::string nowhere = folder.path("missing.xml");
  EXPECT_NE(reader->parseUrl(std::u16string(nowhere.begin(), nowhere.end()), missing),
            error::Success);
}

// ---- the DOM document

// The tree as lines: type, name, value, attributes, indented by depth.
void flatten(const XmlDomNode& node, int depth, std::vector<std::string>& out) {
  // Indexed by the value of `node.type()`, so this order has to follow XmlDomNode::Type's values.
  static const char* const kTypes[] = {"element", "text", "cdata", "other"};
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  line += kTypes[static_cast<int>(node.type())];
  line += " " + narrow(node.name());
  // Elements show no value; every other node shows its value in quotes.
  if (node.type() != XmlDomNode::Type::Element) line += " '" + narrow(node.value()) + "'";
  // In name order: where declarations stand among the attributes differs
  // between systems.
  std::vector<std::string> attributes;
  for (std::size_t i = 0; i < node.attributeCount(); ++i) {
    std::u16string name, value;
    // An attribute that cannot be read still counts, marked "[unreadable]".
    attributes.push_back(node.attribute(i, name, value)
                             ? " [" + narrow(name) + "=" + narrow(value) + "]"
                             : " [unreadable]");
  }
  std::sort(attributes.begin(), attributes.end());
  for (const std::string& attribute : attributes) line += attribute;
  out.push_back(line);
  // Children follow their parent, one level deeper, in document order.
  for (auto child = node.firstChild(); child != nullptr; child = child->nextSibling()) {
    flatten(*child, depth + 1, out);
  }
}

TEST_F(Win32Xml, TheDomDocumentGivesItsNodesWithPrefixesAndAttributes) {
  std::unique_ptr<XmlDomDocument> document;
  ASSERT_EQ(components.createDomDocument(document), error::Success);
  // Five-byte pieces make the document load through many reads. The expected lines show the
  // comment and the processing instruction as "other" nodes named "#comment" and "pi".
  PieceSource source(
      "<soap:Envelope xmlns:soap=\"urn:s\" a=\"1\"><soap:Body>a\nb<!--c--><![CDATA[d]]>"
      "<?pi x?></soap:Body></soap:Envelope>",
      5);
  ASSERT_TRUE(document->load(source));
  const auto top = document->documentElement();
  ASSERT_NE(top, nullptr);
  std::vector<std::string> lines;
  flatten(*top, 0, lines);
  const std::vector<std::string> expected = {
      "element soap:Envelope [a=1] [xmlns:soap=urn:s]",
      "  element soap:Body",
      "    text #text 'a\nb'",
      "    other #comment 'c'",
      "    cdata #cdata-section 'd'",
      "    other pi 'x'",
  };
  EXPECT_EQ(lines, expected);
}

// Wine's document counts a default namespace declaration among the
// attributes but cannot hand it out (E_OUTOFMEMORY); Windows' can. Either
// way no attribute comes without its name.
TEST_F(Win32Xml, ADefaultNamespaceDeclarationComesWholeOrIsToldMissing) {
  std::unique_ptr<XmlDomDocument> document;
  ASSERT_EQ(components.createDomDocument(document), error::Success);
  PieceSource source("<a xmlns=\"urn:x\" b=\"2\"/>", 4096);
  ASSERT_TRUE(document->load(source));
  const auto top = document->documentElement();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->attributeCount(), 2u);
  std::vector<std::string> read;
  int unreadable = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    // "junk" shows whether a failed read clears the name and value.
    std::u16string name = u"junk", value = u"junk";
    if (top->attribute(i, name, value)) {
      read.push_back(narrow(name) + "=" + narrow(value));
    } else {
      ++unreadable;
      EXPECT_TRUE(name.empty() && value.empty());
    }
  }
  std::sort(read.begin(), read.end());
  // `allComponentsInstalled()` is true exactly under Wine, so this branch picks Wine's behaviour.
  if (NativeXmlComponentsSubject::allComponentsInstalled()) {  // Wine
    EXPECT_EQ(read, std::vector<std::string>{"b=2"});
    EXPECT_EQ(unreadable, 1);
  } else {
    EXPECT_EQ(read, (std::vector<std::string>{"b=2", "xmlns=urn:x"}));
  }
}

TEST_F(Win32Xml, ADomDocumentThatDoesNotLoad) {
  const struct {
    const char* text;
    ErrorCode failure;
  } cases[] = {
      {"<a><b></a>", 0},
      {"", 0},
      {"<a>", error::ReadFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<XmlDomDocument> document;
    ASSERT_EQ(components.createDomDocument(document), error::Success);
    // The last case's source fails after "<a>", so the load meets a read error.
    PieceSource source(c.text, 2, c.failure);
    EXPECT_FALSE(document->load(source));
  }
}

}  // namespace
}  // namespace platform::contract
