// Memory running out at every allocation in turn, inside the transport and
// inside the XML loader: each time the call comes back with its out-of-memory
// result and nothing is thrown at the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/testing/fake_system.h"
#include "platform/testing/scripted_internet.h"
#include "test_support/system_sax_reader.h"
#include "uploadclient/file_upload_ws_proxy.h"
#include "uploadclient/soap_client.h"
#include "xmlfacility/xml_element.h"
#include "xmlfacility/xml_loader.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
long g_allocationsLeft = -1;
bool g_failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (g_allocationsLeft == 0) {
    g_failed = true;
    throw std::bad_alloc();
  }
  if (g_allocationsLeft > 0) --g_allocationsLeft;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Fails the nth allocation from its making on, for its life.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) {
    g_failed = false;
    g_allocationsLeft = n;
  }
  ~FailingAllocation() { g_allocationsLeft = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// Runs `call`(n) for n = 0, 1, ... until a run in which no allocation
// failed; `check` judges the result of each run in which one did.
template <typename Call, typename Check>
void failEachAllocation(Call call, Check check) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    auto result = call(n);
    if (!g_failed) return;
    check(result);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(OutOfMemory, SendRequestReportsIt) {
  const std::string answer = "<soap:Envelope><soap:Body/></soap:Envelope>";
  failEachAllocation(
      [&](long n) {
        platform::testing::FakeSystem fake;
        platform::testing::ScriptedInternet internet;
        internet.exchanges.push_back(platform::testing::ScriptedExchange::answer(200, "OK", answer));
        CFixedSoapWininetClient client(fake.system(), internet);
        FailingAllocation failing(n);
        platform::ErrorCode result = client.SetUrl("http://h/FileUploadWS.dll?Handler=Default");
        if (result == 0) result = client.SendRequest("SOAPAction: \"#EndUpload\"\r\n");
        return std::make_pair(result, client.errorState);
      },
      [](const auto& result) {
        EXPECT_EQ(result.first, platform::hresult::OutOfMemory);
        if (result.first == platform::hresult::OutOfMemory && result.second != SoapClientState::Success) {
          EXPECT_EQ(result.second, SoapClientState::OutOfMemory);
        }
      });
}

TEST(OutOfMemory, FaultReadingReportsIt) {
  const std::string fault =
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
      "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>No</faultstring>"
      "<detail>Gone</detail></soap:Fault></soap:Body></soap:Envelope>";
  failEachAllocation(
      [&](long n) {
        platform::testing::FakeSystem fake;
        const test_support::SystemSaxReaderPlug systemReader(fake.xmlComponents);
        platform::testing::ScriptedInternet internet;
        internet.exchanges.push_back(
            platform::testing::ScriptedExchange::answer(500, "Internal Server Error", fault));
        CFixedSoapWininetClient client(fake.system(), internet);
        client.SetUrl("http://h/FileUploadWS.dll?Handler=Default");
        FailingAllocation failing(n);
        return client.SendRequest("SOAPAction: \"#EndUpload\"\r\n");
      },
      [](platform::ErrorCode result) {
        // A fault whose record could not be filled stays a failed request.
        EXPECT_TRUE(result == platform::hresult::OutOfMemory || result == platform::hresult::Fail);
      });
}

// The proxy's own requests and answers: the start answer's tree, a chunk's
// request text, the check of the end answer.
TEST(OutOfMemory, ProxyOperationsReportIt) {
  const std::string started =
      "<soap:Envelope><soap:Header><SessionHeaderValue><sessionID>s1</sessionID>"
      "</SessionHeaderValue></soap:Header><soap:Body><StartUpload><return>r</return>"
      "</StartUpload></soap:Body></soap:Envelope>";
  const std::string done = "<soap:Envelope><soap:Body/></soap:Envelope>";
  failEachAllocation(
      [&](long n) {
        // The answers' loader reaches the installed System, as in Dravik.
        platform::testing::FakeSystem fake;
        const platform::ScopedSystem installed(fake);
        platform::testing::ScriptedInternet internet;
        for (const std::string* answer : {&started, &done, &done}) {
          internet.exchanges.push_back(
              platform::testing::ScriptedExchange::answer(200, "OK", *answer));
        }
        CFileUploadWSProxy proxy(fake.system(), internet);
        proxy.SetUrl("http://h/FileUploadWS.dll?Handler=Default");
        FailingAllocation failing(n);
        std::u16string back;
        platform::ErrorCode result = proxy.StartUpload("doc.pmf", 3, &back);
        if (result == 0) result = proxy.UploadChunk(3, "abc");
        if (result == 0) result = proxy.EndUpload();
        return std::make_pair(result, proxy.errorState);
      },
      [](const auto& result) {
        if (result.first == platform::hresult::OutOfMemory) {
          EXPECT_EQ(result.second, SoapClientState::OutOfMemory);
        } else {
          // Memory that ran out while the writer was being made, or while the
          // transport read the answer, reads as those steps' own failures.
          EXPECT_EQ(result.first, platform::hresult::Fail);
          EXPECT_TRUE(result.second == SoapClientState::GenerateError ||
                      result.second == SoapClientState::OutOfMemory ||
                      result.second == SoapClientState::ReadError)
              << static_cast<int>(result.second);
        }
      });
}

TEST(OutOfMemory, LoaderReportsIt) {
  // The loader's trace queries reach the installed System, as in Dravik.
  platform::testing::FakeSystem fake;
  const platform::ScopedSystem installed(fake);
  failEachAllocation(
      [](long n) {
        XmlTreeElement root;
        FailingAllocation failing(n);
        return parseXmlText("<a xmlns:p=\"urn:x\"><p:b c=\"d\">text</p:b><e/></a>", &root,
                            XmlParserExpat);
      },
      [](int result) { EXPECT_EQ(result, XmlLoadOutOfMemory); });
}

}  // namespace
