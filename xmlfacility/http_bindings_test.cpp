/*
 * Checks the bindings against a fake library table, in which symbolsFor gives every listed name
 * the address of one dummy function, and against the machine's own libraries. The fake records
 * each lookup as library!name, which shows both the order of resolution and where a lookup
 * stopped.
 */
#include "xmlfacility/http_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/native.h"
#include "platform/testing/fake_system.h"

namespace {

using platform::testing::FakeLibraries;

int anyFunction() { return 0; }

FakeLibraries::Symbols symbolsFor(const std::vector<std::string>& names) {
  FakeLibraries::Symbols symbols;
  for (const auto& name : names) symbols[name] = FakeLibraries::address(&anyFunction);
  return symbols;
}

const std::vector<std::string> kWinInetNames = {
    "InternetSetOptionA",       "InternetOpenA",         "InternetCloseHandle",
    "InternetCanonicalizeUrlA", "InternetCrackUrlA",     "InternetConnectA",
    "InternetReadFile",         "InternetWriteFile",     "HttpOpenRequestA",
    "HttpSendRequestA",         "HttpSendRequestExA",    "HttpQueryInfoA",
    "HttpEndRequestA",          "HttpAddRequestHeadersA"};

// Only wininet.dll exists in the fake, so the WinHTTP binding fails to load with error 126 and has
// no entries, while the WinInet binding resolves every entry.
TEST(HttpBindingsTest, MissingLibraryLeavesTheBindingUnready) {
  FakeLibraries libraries;
  libraries.add("wininet.dll", symbolsFor(kWinInetNames));
  const WinHttpBinding winHttp(libraries);
  const WinInetBinding winInet(libraries);
  EXPECT_FALSE(winHttp.isLoaded());
  EXPECT_FALSE(winHttp.ready());
  EXPECT_EQ(winHttp.errorText(), "Cannot load winhttp.dll (error 126)");
  EXPECT_EQ(winHttp.entry(WinHttpBinding::WinHttpOpen), nullptr);
  EXPECT_TRUE(winInet.ready());
  EXPECT_EQ(winInet.errorText(), "");
  for (std::size_t i = 0; i < WinInetBinding::kEntryCount; ++i) {
    EXPECT_NE(winInet.entry(static_cast<WinInetBinding::Entry>(i)), nullptr) << i;
  }
}

TEST(HttpBindingsTest, LookupStopsAtTheFirstMissingEntryPoint) {
  auto names = kWinInetNames;
  // Without InternetCrackUrlA, lookup stops at the fourth name of the lookup order; the library
  // stays loaded and the three entries found before it stay set.
  std::erase(names, "InternetCrackUrlA");
  FakeLibraries libraries;
  libraries.add("wininet.dll", symbolsFor(names));
  const WinInetBinding winInet(libraries);
  EXPECT_TRUE(winInet.isLoaded());
  EXPECT_FALSE(winInet.ready());
  EXPECT_EQ(winInet.errorText(), "Cannot find procAddress InternetCrackUrlA");
  EXPECT_THAT(libraries.lookups,
              ::testing::ElementsAre("wininet.dll!InternetSetOptionA", "wininet.dll!InternetOpenA",
                                     "wininet.dll!InternetCanonicalizeUrlA",
                                     "wininet.dll!InternetCrackUrlA"));
  for (std::size_t i = 0; i < WinInetBinding::kEntryCount; ++i) {
    const auto entry = static_cast<WinInetBinding::Entry>(i);
    const bool found = entry == WinInetBinding::InternetSetOptionA ||
                       entry == WinInetBinding::InternetOpenA ||
                       entry == WinInetBinding::InternetCanonicalizeUrlA;
    EXPECT_EQ(winInet.entry(entry) != nullptr, found) << i;
  }
}

// Windows has both libraries with every entry point; other systems have
// neither, and say so.
TEST(HttpBindingsTest, TheSystemsOwnLibrariesAreBoundWhereTheyExist) {
  // Installs the native libraries; the binding statics are built on their first call with
  // whichever system is installed at that moment, so their readiness follows whether wininet.dll
  // loads here.
  platform::System native({.libraries = &platform::native::libraries()});
  const platform::ScopedSystem installed(native);
  std::unique_ptr<platform::Library> probe;
  const bool present = native.libraries().load("wininet.dll", probe) == platform::error::Success;
  // The probe only decides the expectation and is released at once.
  probe.reset();
  EXPECT_EQ(winHttpBinding().ready(), present);
  EXPECT_EQ(winInetBinding().ready(), present);
  if (present) {
    EXPECT_EQ(winInetBinding().errorText(), "");
  } else {
    EXPECT_THAT(winInetBinding().errorText(), ::testing::StartsWith("Cannot load wininet.dll"));
  }
}

}  // namespace
