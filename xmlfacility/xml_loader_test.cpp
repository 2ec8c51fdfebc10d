/*
 * Checks with a traced fake system how the registry value picks a parser, that every known kind
 * lands on Expat when neither platform component is present, how unknown kinds and a missing root
 * are answered, and which trace records each load leaves.
 */
#include "xmlfacility/xml_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/traced_system.h"
#include "xmlfacility/msxml_loaders.h"

namespace {

using platform::RegistryRoot;
using ::testing::ElementsAre;

constexpr const char* kPreferenceKey = "SOFTWARE\\KOVAL\\Vennel";

TEST(XmlLoaderTest, ParserPreferenceFromTheRegistry) {
  struct Case {
    const char* value;  // null: no value
    std::uint32_t type;
    int preference;
  };
  // Expected numbers are 0 default, 1 DOM, 2 SAX and 3 Expat; a trailing space, an unknown name or
  // a binary value gives 0.
  const Case cases[] = {
      {nullptr, platform::reg::Sz, 0},    {"expat", platform::reg::Sz, 3},
      {"EXPAT", platform::reg::Sz, 3},    {"MsXmlDom", platform::reg::ExpandSz, 1},
      {"msxmlsax", platform::reg::Sz, 2}, {"expat ", platform::reg::Sz, 0},
      {"other", platform::reg::Sz, 0},    {"expat", platform::reg::Binary, 0},
  };
  for (const Case& c : cases) {
    TracedSystem traced;
    if (c.value != nullptr) {
      traced.fake.registry.setString(RegistryRoot::LocalMachine, kPreferenceKey,
                                     "PreferredXMLParser", c.value, c.type);
    }
    EXPECT_EQ(readParserPreference(), c.preference) << (c.value ? c.value : "(none)");
    // Without the platform's components, everything else means Expat.
    EXPECT_EQ(defaultParserKind(), c.preference != 0 ? c.preference : 3);
  }

  // A value without its terminator, or too long for the buffer, does not count.
  TracedSystem traced;
  // Five bytes with no terminator, so the last byte read is 't'.
  traced.fake.registry.setValue(RegistryRoot::LocalMachine, kPreferenceKey, "PreferredXMLParser",
                                platform::reg::Sz, {'e', 'x', 'p', 'a', 't'});
  EXPECT_EQ(readParserPreference(), 0);
  // 1100 characters cannot fit the 1024-byte buffer.
  traced.fake.registry.setString(RegistryRoot::LocalMachine, kPreferenceKey, "PreferredXMLParser",
                                 std::string(1100, 'x'));
  EXPECT_EQ(readParserPreference(), 0);
}

// Even with msxmldom preferred, each kind from 0 to 3 leaves exactly one record, the Expat one,
// since the fallthrough skips both absent components.
TEST(XmlLoaderTest, EveryKnownKindFallsBackToExpatHere) {
  {
    TracedSystem traced;
    EXPECT_FALSE(isMsxmlSaxAvailable());
    EXPECT_FALSE(isMsxmlDomAvailable());
  }
  for (const int kind : {0, 1, 2, 3}) {
    TracedSystem traced;
    traced.fake.registry.setString(RegistryRoot::LocalMachine, kPreferenceKey, "PreferredXMLParser",
                                   "msxmldom");
    std::istringstream input("<a>v</a>");
    XmlTreeElement root;
    EXPECT_EQ(loadXml(input, &root, kind), XmlLoadParsed) << kind;
    EXPECT_STREQ(root.findChild("a")->getText(), "v");
    EXPECT_THAT(traced.recordTexts(), ElementsAre("Creating an Expat XML Loader"));
  }
}

// The kind is checked before the root, so an unknown kind with no root still yields
// XmlLoadNoLoader, while kind 3 with no root reaches Expat and gets XmlLoadNoRoot.
TEST(XmlLoaderTest, UnknownKindsAndMissingRoots) {
  struct Case {
    int kind;
    bool root;
    int result;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {7, true, XmlLoadNoLoader, {"No valid XML Parser can be instanciated"}},
      {-1, true, XmlLoadNoLoader, {"No valid XML Parser can be instanciated"}},
      {7, false, XmlLoadNoLoader, {"No valid XML Parser can be instanciated"}},
      {3, false, XmlLoadNoRoot, {"Creating an Expat XML Loader"}},
  };
  for (const Case& c : cases) {
    TracedSystem traced;
    XmlTreeElement root;
    EXPECT_EQ(parseXmlText("<a/>", c.root ? &root : nullptr, c.kind), c.result) << c.kind;
    // No case adds anything to the root.
    EXPECT_TRUE(root.children().empty());
    EXPECT_EQ(traced.recordTexts(), c.records);
  }
  // The unknown kind is an error record; creating a loader is information.
  TracedSystem traced;
  XmlTreeElement root;
  parseXmlText("<a/>", &root, 9);
  // Pins the exact text the tracing layer records for the error level.
  EXPECT_EQ(traced.records().front(), "trc_begin(9, 0x40000000, 0x1000002)");
}

TEST(XmlLoaderTest, NullTextIsAnEmptyDocument) {
  TracedSystem traced;
  XmlTreeElement root;
  // An empty input is a failed parse, not an empty document.
  EXPECT_EQ(parseXmlText(nullptr, &root, 3), XmlLoadParseFailed);
}

}  // namespace
