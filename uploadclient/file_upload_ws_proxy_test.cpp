/*
 * Tests CFileUploadWSProxy against a fake internet that replays queued answers and records every
 * request sent. Expected request bodies are put together from fixed pieces so they can be compared
 * byte for byte, and StartUpload answers come from startAnswer. The cases cover how names and
 * sizes are written, base64 chunk encoding, the session id passing from StartUpload to later
 * calls, which answers are accepted, and how read, parse and transport errors set errorState. Each
 * answer() queues one exchange, and each request consumes the next one in order.
 */
#include "uploadclient/file_upload_ws_proxy.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_system.h"
#include "test_support/system_sax_reader.h"

namespace {

using platform::testing::ScriptedExchange;

// The request documents, assembled from the message tables.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
// The four namespace declarations sit on the Envelope start tag in this order, and the schema
// namespace keeps its trailing slash.
const std::string kEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema/\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const std::string kBodyStart =
    "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const std::string kEnd = "</soap:Body></soap:Envelope>";

// Both the service namespace and mustUnderstand are expected on SessionHeaderValue.
std::string sessionHeader(const std::string& id) {
  return "<soap:Header><snp:SessionHeaderValue xmlns:snp=\"urn:FileUploadWSService\" "
         "soap:mustUnderstand=\"1\"><sessionID>" +
         id + "</sessionID></snp:SessionHeaderValue></soap:Header>";
}

std::string startUploadDocument(const std::string& name, const std::string& size) {
  return kDeclaration + kEnvelopeStart + kBodyStart +
         "<snp:StartUpload xmlns:snp=\"urn:FileUploadWSService\"><filename>" + name +
         "</filename><filesize>" + size + "</filesize></snp:StartUpload>" + kEnd;
}

std::string uploadChunkDocument(const std::string& id, const std::string& base64) {
  return kDeclaration + kEnvelopeStart + sessionHeader(id) + kBodyStart +
         "<snp:UploadChunk xmlns:snp=\"urn:FileUploadWSService\"><chunkdata>" + base64 +
         "</chunkdata></snp:UploadChunk>" + kEnd;
}

std::string endUploadDocument(const std::string& id) {
  return kDeclaration + kEnvelopeStart + sessionHeader(id) + kBodyStart +
         "<snp:EndUpload xmlns:snp=\"urn:FileUploadWSService\"></snp:EndUpload>" + kEnd;
}

// Base64 the long way round, one bit at a time.
std::string referenceBase64(const std::string& bytes) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, value = 0;
  for (unsigned char byte : bytes) {
    for (int b = 7; b >= 0; --b) {
      // Bits are shifted in from the high end of each byte, and every six form one character.
      value = (value << 1) | ((byte >> b) & 1u);
      if (++bits == 6) {
        out += alphabet[value];
        bits = value = 0;
      }
    }
  }
  // Leftover bits are padded on the right to six. For example, one zero byte gives 'A' from its
  // first six bits and 'A' from the last two, and padding then makes "AA==".
  if (bits != 0) out += alphabet[value << (6 - bits)];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Answers use the s prefix, which the proxy ignores because it reads by local name.
std::string startAnswer(const std::string& header, const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
         header + body + "</s:Envelope>";
}

const std::string kGoodHeader =
    "<s:Header><SessionHeaderValue><sessionID>S-1</sessionID></SessionHeaderValue></s:Header>";
const std::string kGoodBody = "<s:Body><StartUpload><return>R-1</return></StartUpload></s:Body>";

class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() {
    proxy.SetUrl("http://upload.example/FileUploadWS/FileUploadWS.dll?Handler=Default");
  }

  // This queues a 200 answer with the given body for the next request to consume.
  void answer(std::string body) {
    fake.internet.exchanges.push_back(ScriptedExchange::answer(200, "OK", std::move(body)));
  }

  platform::testing::FakeSystem fake;
  // It is built after the fake and before the proxy, following declaration order.
  test_support::SystemSaxReaderPlug systemReader{fake.xmlComponents};
  platform::ScopedSystem scope{fake.system()};
  CFileUploadWSProxy proxy{fake.system()};
};

struct StartCase {
  const char* name;
  std::uint32_t codePage;
  std::string filename;
  std::int32_t filesize;
  std::string sentName;
  std::string sentSize;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ProxyStartDocument : public ProxyTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ProxyStartDocument, IsWrittenByteForByte) {
  const StartCase& c = GetParam();
  // The ANSI code page is set per case, so the 1252 case shows its bytes converted to UTF-8 in the
  // request.
  fake.codePages.ansi = c.codePage;
  answer(startAnswer(kGoodHeader, kGoodBody));
  std::u16string result;
  ASSERT_EQ(proxy.StartUpload(c.filename.c_str(), c.filesize, &result), 0u);
  ASSERT_EQ(fake.internet.sends.size(), 1u);
  EXPECT_EQ(fake.internet.sends[0].body, startUploadDocument(c.sentName, c.sentSize));
  // The SOAPAction line comes from the proxy, and the content type follows it.
  EXPECT_EQ(fake.internet.sends[0].headers,
            "SOAPAction: \"#StartUpload\"\r\nContent-Type: text/xml; charset=utf-8\r\n");
  EXPECT_EQ(result, u"R-1");
  EXPECT_EQ(proxy.sessionHeaderId(), "S-1");
}

// Names and sizes are sent as given, apart from escaping of all five XML special characters and
// conversion from ANSI to UTF-8. The wrapped size is 3,000,000,000 − 4,294,967,296 =
// −1,294,967,296.
INSTANTIATE_TEST_SUITE_P(
    Names, ProxyStartDocument,
    ::testing::Values(StartCase{"Plain", platform::cp::Utf8, "C:\\spool\\job 1.pmf", 12345,
                                "C:\\spool\\job 1.pmf", "12345"},
                      StartCase{"EmptyFile", platform::cp::Utf8, "empty.pmf", 0, "empty.pmf", "0"},
                      // 3,000,000,000 bytes as the driver passes them: the low 32 bits.
                      StartCase{"ThreeGigabytes", platform::cp::Utf8, "big.pmf",
                                static_cast<std::int32_t>(3'000'000'000u), "big.pmf",
                                "-1294967296"},
                      StartCase{"EscapedCharacters", platform::cp::Utf8, "a&b<c>d\"e'f", 1,
                                "a&amp;b&lt;c&gt;d&quot;e&apos;f", "1"},
                      StartCase{"AnsiLetters", 1252,
                                "Caf\xE9 \xDC"
                                "ber.pmf",
                                2,
                                "Caf\xC3\xA9 \xC3\x9C"
                                "ber.pmf",
                                "2"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProxyTest, ChunksAreBase64OnOneLine) {
  // This is a 64 KiB chunk of varied bytes, checked against the bit-by-bit encoder.
  std::string large(65536, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
  const struct {
    std::string bytes;
    std::string base64;
  } cases[] = {{std::string(1, '\0'), "AA=="},
               {"ab", "YWI="},
               {"abc", "YWJj"},
               {"\xFF\xFE\xFD", "//79"},
               {large, referenceBase64(large)},
               // The body's storage is kept: a short chunk after a long one.
               {"x", "eA=="}};
  for (const auto& c : cases) {
    answer("<ok/>");
    ASSERT_EQ(proxy.UploadChunk(static_cast<std::uint32_t>(c.bytes.size()), c.bytes.data()), 0u);
    // No StartUpload has run, so the header carries an empty sessionID.
    EXPECT_EQ(fake.internet.sends.back().body, uploadChunkDocument("", c.base64));
    EXPECT_EQ(fake.internet.sends.back().headers,
              "SOAPAction: \"#UploadChunk\"\r\nContent-Type: text/xml; charset=utf-8\r\n");
  }
  // 65536 bytes are 21845 full groups of three plus one byte, so 21846 groups of four make 87384
  // characters.
  EXPECT_EQ(referenceBase64(large).size(), 87384u);
}

TEST_F(ProxyTest, ChunkThatCannotBeWrittenIsRefusedBeforeSending) {
  // As a signed 32-bit length this count is negative.
  const std::uint32_t tooLong = 0x80000000u;
  EXPECT_EQ(proxy.UploadChunk(3, nullptr), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::GenerateError);
  EXPECT_EQ(proxy.UploadChunk(tooLong, "x"), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::GenerateError);
  // Neither refusal reached the network.
  EXPECT_TRUE(fake.internet.sends.empty());
}

TEST_F(ProxyTest, SessionIdTravelsFromStartToLaterRequests) {
  answer(startAnswer(kGoodHeader, kGoodBody));
  answer("<ok/>");
  answer("<ok/>");
  ASSERT_EQ(proxy.StartUpload("f", 3, nullptr), 0u);
  ASSERT_EQ(proxy.UploadChunk(3, "abc"), 0u);
  ASSERT_EQ(proxy.EndUpload(), 0u);
  // The S-1 from the StartUpload answer is sent in both later headers.
  EXPECT_EQ(fake.internet.sends[1].body, uploadChunkDocument("S-1", "YWJj"));
  EXPECT_EQ(fake.internet.sends[2].body, endUploadDocument("S-1"));
  EXPECT_EQ(fake.internet.sends[2].headers,
            "SOAPAction: \"#EndUpload\"\r\nContent-Type: text/xml; charset=utf-8\r\n");

  // An empty id empties the field, and the next request sends it empty.
  answer(startAnswer("<s:Header><SessionHeaderValue><sessionID/></SessionHeaderValue></s:Header>",
                     kGoodBody));
  answer("<ok/>");
  ASSERT_EQ(proxy.StartUpload("f", 3, nullptr), 0u);
  EXPECT_EQ(proxy.sessionHeaderId(), "");
  ASSERT_EQ(proxy.EndUpload(), 0u);
  EXPECT_EQ(fake.internet.sends.back().body, endUploadDocument(""));
}

struct AnswerCase {
  const char* name;
  std::string body;
  bool succeeds;
  std::string sessionHeaderId;  // after the call; "old" when unchanged
  std::u16string result;        // after the call; u"old" when unchanged
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ProxyStartAnswer : public ProxyTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ProxyStartAnswer, IsReadByLocalNames) {
  const AnswerCase& c = GetParam();
  // A first StartUpload sets the stored id to "old", so each case can show whether it changes.
  answer(
      startAnswer("<Header><SessionHeaderValue><sessionID>old</sessionID></SessionHeaderValue>"
                  "</Header>",
                  "<Body><StartUpload><return>x</return></StartUpload></Body>"));
  std::u16string result = u"old";
  ASSERT_EQ(proxy.StartUpload("f", 1, nullptr), 0u);
  answer(c.body);
  // The case's answer is read by a second StartUpload, this time with a result to fill.
  EXPECT_EQ(proxy.StartUpload("f", 1, &result), c.succeeds ? 0u : platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, c.succeeds ? SoapClientState::Success : SoapClientState::ParseError);
  EXPECT_EQ(proxy.sessionHeaderId(), c.sessionHeaderId);
  EXPECT_EQ(result, c.result);
}

// This is one character more than the longest id the proxy keeps.
const std::string kLongId(1024, 'k');
const std::string kLongestId(1023, 'k');

// NoReturn shows the id being stored even though the missing return fails the call, and
// SessionIdTooLong shows the old id kept.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProxyStartAnswer,
    ::testing::Values(
        AnswerCase{"Prefixed", startAnswer(kGoodHeader, kGoodBody), true, "S-1", u"R-1"},
        AnswerCase{"NoPrefixes",
                   "<Envelope><Header><SessionHeaderValue><sessionID>A</sessionID>"
                   "</SessionHeaderValue></Header><Body><StartUpload><return>B</return>"
                   "</StartUpload></Body></Envelope>",
                   true, "A", u"B"},
        AnswerCase{"MixedPrefixes",
                   "<x:Envelope xmlns:x=\"urn:a\" xmlns:y=\"urn:b\"><y:Header>"
                   "<y:SessionHeaderValue><y:sessionID>A</y:sessionID></y:SessionHeaderValue>"
                   "</y:Header><x:Body><x:StartUpload><x:return>B</x:return></x:StartUpload>"
                   "</x:Body></x:Envelope>",
                   true, "A", u"B"},
        AnswerCase{"NotWellFormed", "<Envelope><Header>", false, "old", u"old"},
        AnswerCase{"NotXmlAtAll", "this is not XML", false, "old", u"old"},
        AnswerCase{"NoSessionHeader", startAnswer("", kGoodBody), false, "old", u"old"},
        AnswerCase{"NoReturn",
                   startAnswer(kGoodHeader, "<s:Body><StartUpload></StartUpload></s:Body>"), false,
                   "S-1", u"old"},
        AnswerCase{"LongestSessionId",
                   startAnswer("<Header><SessionHeaderValue><sessionID>" + kLongestId +
                                   "</sessionID></SessionHeaderValue></Header>",
                               kGoodBody),
                   true, kLongestId, u"R-1"},
        AnswerCase{"SessionIdTooLong",
                   startAnswer("<Header><SessionHeaderValue><sessionID>" + kLongId +
                                   "</sessionID></SessionHeaderValue></Header>",
                               kGoodBody),
                   false, "old", u"old"}),
    [](const auto& p) { return std::string(p.param.name); });

// These answers are only checked for well-formedness. Any element names pass, while an unclosed
// tag fails with ParseError.
TEST_F(ProxyTest, ChunkAndEndAnswersNeedOnlyBeWellFormed) {
  answer("<anything><at all=\"1\"/></anything>");
  EXPECT_EQ(proxy.UploadChunk(1, "x"), 0u);
  answer("<anything>");
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::ParseError);
}

// An answer whose reading fails is not taken for whole, however much of it
// came, and however well it would parse.
TEST_F(ProxyTest, ReadErrorFailsTheOperation) {
  // The read fails once 40 bytes have come, and then again just after the full length of a
  // well-formed answer. Both fail as ReadError.
  for (std::size_t at : {std::size_t{40}, startAnswer(kGoodHeader, kGoodBody).size()}) {
    SCOPED_TRACE(at);
    ScriptedExchange cut = ScriptedExchange::answer(200, "OK", startAnswer(kGoodHeader, kGoodBody));
    cut.readError = platform::error::InternetConnectionReset;
    cut.readErrorAt = at;
    fake.internet.exchanges.push_back(cut);
    std::u16string result = u"old";
    EXPECT_EQ(proxy.StartUpload("f", 1, &result), platform::hresult::Fail);
    EXPECT_EQ(proxy.errorState, SoapClientState::ReadError);
    EXPECT_EQ(proxy.lastError, platform::error::InternetConnectionReset);
    EXPECT_EQ(result, u"old");
  }
}

TEST_F(ProxyTest, TransportFailuresComeFirst) {
  // A 500 answer fails the call as FaultParseError before any answer is read, and its status line
  // is kept.
  fake.internet.exchanges.push_back(
      ScriptedExchange::answer(500, "Internal Server Error", "<html>down</html>"));
  std::u16string result = u"old";
  EXPECT_EQ(proxy.StartUpload("f", 1, &result), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::FaultParseError);
  EXPECT_EQ(proxy.GetStatusText(), "500 Internal Server Error");
  EXPECT_EQ(result, u"old");

  // The next operation starts from a clean error state and fault record.
  answer("<ok/>");
  EXPECT_EQ(proxy.EndUpload(), 0u);
  EXPECT_EQ(proxy.errorState, SoapClientState::Success);
  // The reset at the start of the next operation clears the kept status text.
  EXPECT_EQ(proxy.GetStatusText(), "");
}

}  // namespace
