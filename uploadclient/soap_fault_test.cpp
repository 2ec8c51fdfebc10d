/*
 * Runs readSoapFault over the reader that the client builds with CreateFaultReader, feeding each
 * document through StringStream a few bytes per read. A table of FaultCase values runs as one
 * parameterised test per document. Each case pairs a document with the expected success and with
 * the code, faultString and detail left in the record, and also checks that the handler is
 * detached afterwards. A case that names a difference skips itself when runningUnderWine reports
 * true. A separate test reads the faultcode text and the faultactor one byte per read.
 */
#include "uploadclient/soap_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/testing/fake_system.h"
#include "test_support/system_sax_reader.h"
#include "uploadclient/soap_client.h"

namespace {

using platform::ErrorCode;

// Hands out a body a few bytes at a time, so events cross read boundaries.
class StringStream : public uploadclient::ResponseStream {
 public:
  // piece caps each read below the caller's buffer size. 7 splits tags and names across reads; 1
  // splits every character.
  explicit StringStream(std::string body, std::uint32_t piece = 7)
      : body_(std::move(body)), piece_(piece) {}
  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    // Once the body is used up, n is 0, so the stream marks its end with a read of 0 bytes and
    // Success.
    std::size_t n = std::min<std::size_t>({size, piece_, body_.size() - offset_});
    std::memcpy(buffer, body_.data() + offset_, n);
    offset_ += n;
    *got = static_cast<std::uint32_t>(n);
    return platform::error::Success;
  }

 private:
  std::string body_;
  std::uint32_t piece_;
  std::size_t offset_ = 0;
};

// The fault reader as the client makes it: over the system SAX reader of this
// build (Expat on the POSIX systems, the system component on Windows).
class FaultReaderTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because the function returns a value; on failure the pointer is
  // null, and each caller asserts it before use.
  std::unique_ptr<uploadclient::NamespaceSaxReader> systemReader() {
    std::unique_ptr<uploadclient::NamespaceSaxReader> reader;
    EXPECT_EQ(client.CreateFaultReader(reader), platform::error::Success);
    return reader;
  }

  // Declaration order matters: plug and client take parts of fake, so fake must be built first.
  platform::testing::FakeSystem fake;
  test_support::SystemSaxReaderPlug plug{fake.xmlComponents};
  CFixedSoapWininetClient client{fake.system(), fake.internet};
};

// Binds soap to the envelope namespace, so faultcodes in cases built on it must read soap:... to
// pass the prefix check.
const std::string kEnvelopeOpen =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)";

// Places inner inside soap:Fault. beforeBody lands between the Envelope start and Body, as the
// Header case needs.
std::string fault(const std::string& inner, const std::string& beforeBody = "") {
  return kEnvelopeOpen + beforeBody + "<soap:Body><soap:Fault>" + inner +
         "</soap:Fault></soap:Body></soap:Envelope>";
}

// readable is whether readSoapFault returns Success. code, faultString and detail are the record
// afterwards, even when the parse fails, so they show how far reading got before a refusal.
struct FaultCase {
  const char* name;
  std::string document;
  bool readable;
  std::int32_t code;
  std::u16string faultString;
  std::u16string detail;
  // Set where Wine's component answers otherwise than Windows' does: why.
  const char* wineDiffers = nullptr;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultReaderTable : public FaultReaderTest,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultReaderTable, ReadsOrRefuses) {
  const FaultCase& c = GetParam();
  // Only a case that names a difference is skipped, and only under that component.
  if (c.wineDiffers != nullptr && test_support::runningUnderWine()) {
    GTEST_SKIP() << "Wine's XML component differs from Windows' here: " << c.wineDiffers;
  }
  StringStream stream(c.document);
  std::unique_ptr<uploadclient::NamespaceSaxReader> reader = systemReader();
  ASSERT_NE(reader, nullptr);
  CSoapFaultInfo record;
  // A value readSoapFault must clear: every case expects only what its own document put in detail.
  record.detail = u"stale";
  ErrorCode result = uploadclient::readSoapFault(stream, *reader, record);
  // Prints the returned error in hex when the outcome is not the expected one.
  EXPECT_EQ(result == platform::error::Success, c.readable) << std::hex << result;
  EXPECT_EQ(record.code, c.code);
  EXPECT_EQ(record.faultString, c.faultString);
  EXPECT_EQ(record.detail, c.detail);
  // A handler left installed would point into readSoapFault's finished frame.
  EXPECT_EQ(reader->contentHandler(), nullptr);
}

// A detail with nested markup and an escaped ampersand. The expected text shows the markup
// re-created and &amp; as a plain &, since the capture appends text as the reader delivers it.
const std::string kServerFault =
    "<faultcode>soap:Server</faultcode><faultstring>Upload refused</faultstring>"
    "<detail><reason lang=\"en\">Disk &amp; quota full</reason></detail>";

// The same text as UTF-16LE bytes behind a byte-order mark.
std::string utf16leWithMark(const std::string& ascii) {
  // Each input byte becomes one code unit with a zero high byte, so only ASCII input gives the
  // intended characters.
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Ten entities, each ten times the one before: a detail of 10^10 characters
// from a few hundred bytes.
std::string entityBomb() {
  // The entities sit in the DOCTYPE's internal subset; e0 is ten literal characters.
  std::string document = R"(<?xml version="1.0"?><!DOCTYPE soap:Envelope [<!ENTITY e0 "0123456789">)";
  for (int level = 1; level <= 9; ++level) {
    document += "<!ENTITY e" + std::to_string(level) + " \"";
    // Each level refers to the one below ten times, so e1 expands to 100 characters, e2 to 1000,
    // and so on.
    for (int i = 0; i < 10; ++i) document += "&e" + std::to_string(level - 1) + ";";
    document += "\">";
  }
  document += "]>";
  // faultcode precedes the detail, so the record ends with code 400 and an empty detail once the
  // reader stops the expansion.
  return document + R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
                    "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
                    "<detail>&e9;</detail></soap:Fault></soap:Body></soap:Envelope>";
}

// Test names come from FaultCase::name through the lambda, so each name must be unique and a valid
// identifier. Cases expecting failure with a filled record, such as TwoDetailsFirstWithContent
// (400, "one") or CutOffDocument, which loses its last 12 characters after every field was read,
// show what was stored before the parse stopped. SecondFaultCodeAfterAnUnknownOne passes because
// soap:Receiver matched no entry and left code at 0.
INSTANTIATE_TEST_SUITE_P(
    Documents, FaultReaderTable,
    ::testing::Values(
        FaultCase{"ServerFaultWithNestedDetail", fault(kServerFault), true, 400, u"Upload refused",
                  u"<reason lang=\"en\">Disk & quota full</reason>"},
        FaultCase{"EnvelopeAsDefaultNamespace",
                  R"(<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body><Fault>)"
                  "<faultcode>Server</faultcode><faultstring>x</faultstring>"
                  "</Fault></Body></Envelope>",
                  false, 0, u"", u""},
        // The envelope prefix of a default-namespace envelope is empty, and
        // so is the part before the colon here.
        FaultCase{"EmptyPrefixWithDefaultNamespace",
                  R"(<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body><Fault>)"
                  "<faultcode>:Server</faultcode><faultstring>x</faultstring>"
                  "</Fault></Body></Envelope>",
                  true, 400, u"x", u""},
        FaultCase{"OtherEnvelopePrefix",
                  R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body>)"
                  "<e:Fault><faultcode>e:Client</faultcode><faultstring>bad</faultstring>"
                  "</e:Fault></e:Body></e:Envelope>",
                  true, 300, u"bad", u""},
        FaultCase{"EnvelopeNamespaceWithoutTrailingSlash",
                  R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope">)"
                  "<soap:Body><soap:Fault>" +
                      kServerFault + "</soap:Fault></soap:Body></soap:Envelope>",
                  false, 0, u"", u""},
        FaultCase{"FaultCodeWithForeignPrefix",
                  fault("<faultcode>x:Server</faultcode><faultstring>s</faultstring>"), false, 0,
                  u"", u""},
        FaultCase{"FaultCodeWithSpaceBeforePrefix",
                  fault("<faultcode> soap:Server</faultcode><faultstring>s</faultstring>"), false,
                  0, u"", u""},
        FaultCase{"EmptyFaultCode", fault("<faultcode/><faultstring>s</faultstring>"), false, 0,
                  u"", u""},
        // The prefix of the latest declaration of the envelope namespace
        // counts, wherever it was made: on the field itself, on an element
        // that was skipped, inside a detail.
        FaultCase{"PrefixDeclaredOnTheFaultCode",
                  fault("<faultcode xmlns:f=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                        "f:Client</faultcode>"),
                  true, 300, u"", u""},
        FaultCase{"PrefixDeclaredInASkippedElement",
                  fault("<faultstring>s</faultstring>"
                        "<extra><in xmlns:z=\"http://schemas.xmlsoap.org/soap/envelope/\"/></extra>"
                        "<faultcode>z:Client</faultcode>"),
                  true, 300, u"s", u""},
        FaultCase{"PrefixDeclaredInsideTheDetail",
                  fault("<detail><x xmlns:d=\"http://schemas.xmlsoap.org/soap/envelope/\">t</x>"
                        "</detail><faultcode>soap:Server</faultcode>"),
                  false, 0, u"",
                  u"<x xmlns:d=\"http://schemas.xmlsoap.org/soap/envelope/\">t</x>"},
        FaultCase{"HeaderBeforeBody", fault(kServerFault, "<soap:Header></soap:Header>"), false, 0,
                  u"", u""},
        FaultCase{"FieldBeforeTheFault",
                  kEnvelopeOpen + "<soap:Body><faultstring>early</faultstring><soap:Fault>" +
                      kServerFault + "</soap:Fault></soap:Body></soap:Envelope>",
                  false, 0, u"early", u""},
        FaultCase{"FieldsInAnyNamespace",
                  fault("<faultcode>soap:Client</faultcode>"
                        "<x:faultstring xmlns:x=\"urn:other\">s</x:faultstring>"
                        "<soap:detail>d</soap:detail>"),
                  true, 300, u"s", u"d"},
        FaultCase{"UnknownElementBeforeFields",
                  fault("<extra>1</extra><faultcode>soap:Server</faultcode>"), false, 0, u"", u""},
        // Skipped with all it holds, an element of the same name inside it
        // included; each skip counts afresh, and text after one is nobody's.
        FaultCase{"UnknownElementsAfterFaultString",
                  fault("<faultcode>soap:Server</faultcode><faultstring>s</faultstring>"
                        "<extra a=\"1\"><deeper><extra>t</extra></deeper></extra>after<more/>"
                        "<detail>d</detail>"),
                  true, 400, u"s", u"d"},
        FaultCase{"StrayTextBetweenFields",
                  fault("<faultcode>soap:Server</faultcode>stray<faultstring>s</faultstring>"
                        "more<detail>d</detail>tail"),
                  true, 400, u"s", u"d"},
        FaultCase{"TwoDetailsFirstWithContent",
                  fault("<faultcode>soap:Server</faultcode><detail>one</detail>"
                        "<detail>two</detail>"),
                  false, 400, u"", u"one"},
        FaultCase{"TwoDetailsFirstEmpty",
                  fault("<faultcode>soap:Server</faultcode><detail></detail>"
                        "<detail>two</detail>"),
                  true, 400, u"", u"two"},
        FaultCase{"UnknownFaultCode",
                  fault("<faultcode>soap:Receiver</faultcode><faultstring>s</faultstring>"), true,
                  0, u"s", u""},
        FaultCase{"SecondFaultCode",
                  fault("<faultcode>soap:Client</faultcode><faultcode>soap:Server</faultcode>"),
                  false, 300, u"", u""},
        // An unknown code leaves the code 0, so a later faultcode may still
        // set it.
        FaultCase{"SecondFaultCodeAfterAnUnknownOne",
                  fault("<faultcode>soap:Receiver</faultcode><faultcode>soap:Server</faultcode>"),
                  true, 400, u"", u""},
        FaultCase{"SecondFault", fault(kServerFault + "</soap:Fault><soap:Fault>"), false, 400,
                  u"Upload refused", u"<reason lang=\"en\">Disk & quota full</reason>"},
        FaultCase{"FaultOutsideEnvelopeNamespace",
                  kEnvelopeOpen + "<soap:Body><Fault xmlns=\"urn:other\">" + kServerFault +
                      "</Fault></soap:Body></soap:Envelope>",
                  false, 0, u"", u""},
        // Markup inside a field comes back by qualified names, attributes in
        // order, namespace declarations among them (the system component
        // counts them as attributes), values as they read, empty elements as
        // a pair of tags; comments are not text.
        FaultCase{"DetailMarkupByQualifiedNames",
                  fault("<faultcode>soap:Server</faultcode><detail>"
                        "<d:reason xmlns:d=\"urn:d\" d:code=\"7\" say=\"&quot;no&quot; &lt;\">"
                        "<d:empty/>a<!-- not text -->b</d:reason></detail>"),
                  true, 400, u"",
                  u"<d:reason xmlns:d=\"urn:d\" d:code=\"7\" say=\"\"no\" <\">"
                  u"<d:empty></d:empty>ab</d:reason>",
                  "Wine's reader lists an element's namespace declarations after its other "
                  "attributes, Windows' keeps the document's order"},
        FaultCase{"DetailWithCdataAndCharacterReferences",
                  fault("<faultcode>soap:Server</faultcode>"
                        "<detail><![CDATA[a < b & c]]> &#x1F4C4;&#65;</detail>"),
                  true, 400, u"", u"a < b & c \U0001F4C4A"},
        // Indented as servers write faults, with CR LF line ends, which every
        // reader folds to LF.
        FaultCase{"PrettyPrintedWithCrLf",
                  "<?xml version=\"1.0\"?>\r\n"
                  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                  "  <soap:Body>\r\n    <soap:Fault>\r\n"
                  "      <faultcode>soap:Client</faultcode>\r\n"
                  "      <faultstring>Bad chunk</faultstring>\r\n"
                  "      <detail>line one\r\nline two</detail>\r\n"
                  "    </soap:Fault>\r\n  </soap:Body>\r\n</soap:Envelope>\r\n",
                  true, 300, u"Bad chunk", u"line one\nline two"},
        FaultCase{"NonAsciiTextInUtf16",
                  fault("<faultcode>soap:Server</faultcode>"
                        "<faultstring>Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x93\x84</faultstring>"),
                  true, 400, u"Gr\u00fc\u00dfe \U0001F4C4", u""},
        FaultCase{"Latin1Document",
                  R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"
                  R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
                  "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
                  "<faultstring>Gr\xFC\xDF\x65</faultstring></soap:Fault></soap:Body>"
                  "</soap:Envelope>",
                  true, 400, u"Gr\u00fc\u00dfe", u""},
        FaultCase{"Utf16Document",
                  utf16leWithMark(
                      R"(<?xml version="1.0" encoding="UTF-16"?>)"
                      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
                      "<soap:Body><soap:Fault><faultcode>soap:Client</faultcode>"
                      "<detail>d</detail></soap:Fault></soap:Body></soap:Envelope>"),
                  true, 300, u"", u"d"},
        FaultCase{"HtmlErrorPage", "<html><body><h1>500 Internal error</h1></body></html>", false,
                  0, u"", u""},
        FaultCase{"EmptyBody", "", false, 0, u"", u""},
        FaultCase{"CutOffDocument", fault(kServerFault).substr(0, fault(kServerFault).size() - 12),
                  false, 400, u"Upload refused",
                  u"<reason lang=\"en\">Disk & quota full</reason>"},
        // A reader that stopped at the end of the envelope would call this
        // readable.
        FaultCase{"GarbageAfterTheEnvelope", fault(kServerFault) + "<trailer/>", false, 400,
                  u"Upload refused", u"<reason lang=\"en\">Disk & quota full</reason>"},
        // Bounded by the reader: the expansion stops long before the
        // memory runs out, and the fault is unreadable.
        FaultCase{"EntityExpansionBomb", entityBomb(), false, 400, u"", u""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FaultReaderTest, KeepsTheFaultCodeTextAndActor) {
  // A piece size of 1 makes every tag, name and text cross read boundaries.
  StringStream stream(fault("<faultcode>soap:MustUnderstand</faultcode>"
                            "<faultactor>urn:gate</faultactor>"),
                      1);
  std::unique_ptr<uploadclient::NamespaceSaxReader> reader = systemReader();
  ASSERT_NE(reader, nullptr);
  CSoapFaultInfo record;
  ASSERT_EQ(uploadclient::readSoapFault(stream, *reader, record), platform::error::Success);
  // MustUnderstand maps to 200.
  EXPECT_EQ(record.code, 200);
  // faultCode keeps the prefixed text, not just the local part.
  EXPECT_EQ(record.faultCode, u"soap:MustUnderstand");
  EXPECT_EQ(record.faultActor, u"urn:gate");
}

}  // namespace
