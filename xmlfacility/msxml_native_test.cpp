// The loaders over the system's own XML components, and the factory's
// choice among them, with the real components (Wine's in CI): the trace
// library is the stand-in of the other tests; the components, code pages,
// registry and processes are the system's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/native.h"
#include "testing/traced_system.h"
#include "xmlfacility/msxml_loaders.h"
#include "xmlfacility/xml_loader.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class NativeXml : public ::testing::Test {
 protected:
  NativeXml() {
    // The trace library is looked up in the registry once, when the first
    // record is asked about: that happens here, while the fake registry
    // still leads to the stand-in, before the real one takes over.
    TraceIsEnabled(kTraceCategoryXml, kTraceLevelInformation2);
    platform::Ports ports = traced_.fake.system().ports();
    ports.xmlComponents = &platform::native::xmlComponents();
    ports.codePages = &platform::native::codePages();
    ports.registry = &platform::native::registry();
    ports.processes = &platform::native::processes();
    native_.emplace(ports);
    scope_.emplace(*native_);
  }

  void SetUp() override {
    ASSERT_EQ(platform::system().xmlComponents().enterApartment(apartment_),
              platform::error::Success);
  }

  const TracedSystem& traced() const { return traced_; }

 private:
  TracedSystem traced_;
  std::optional<platform::System> native_;
  std::optional<platform::ScopedSystem> scope_;
  std::unique_ptr<platform::ComApartment> apartment_;
};

int loadSax(const std::string& xml, XmlElement* root) {
  std::istringstream input(xml);
  return MsxmlSaxLoader().parseStream(input, root);
}

int loadDom(const std::string& xml, XmlElement* root) {
  std::istringstream input(xml);
  return MsxmlDomLoader().parseStream(input, root);
}

// The whole text, NULs included.
std::string textOf(const XmlElement* element) {
  std::uint32_t length = 0;
  const char* text = element->getText(&length);
  return std::string(text, length);
}

TEST_F(NativeXml, BothComponentsAreInstalled) {
  EXPECT_TRUE(isMsxmlSaxAvailable());
  EXPECT_TRUE(isMsxmlDomAvailable());
}

TEST_F(NativeXml, SaxReaderAppendsTheControlCharactersOfTheCharNamespace) {
  using namespace std::string_literals;
  const struct {
    const char* element;
    std::string text;
  } cases[] = {
      {"cr", "a\rb"},          {"crlf", "a\r\nb"},    {"lf", "a\nb"},
      {"ff", "a\fb"},          {"newline", "a\r\nb"}, {"ascii13", "a\rb"},
      {"ascii9x", "a\tb"},     {"ascii", "a\0b"s},    {"ascii-1", "a\xFF" "b"},
      {"CR", "ab"},            {"other", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    XmlTreeElement root;
    ASSERT_EQ(loadSax("<t xmlns:c=\"urn:vardo-xml-facility:char\">a<c:"s + c.element + "/>b</t>",
                      &root),
              XmlLoadParsed);
    const XmlTreeElement* t = root.findChild("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(textOf(t), c.text);
    EXPECT_TRUE(t->children().empty());
  }
}

TEST_F(NativeXml, SaxReaderMakesChildrenOfControlNamesInOtherNamespaces) {
  XmlTreeElement root;
  ASSERT_EQ(loadSax("<t xmlns:o=\"urn:other\" o:x=\"1\">a<o:lf/>b<lf/>c</t>", &root),
            XmlLoadParsed);
  const XmlTreeElement* t = root.findChild("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(textOf(t), "abc");
  ASSERT_EQ(t->children().size(), 2u);
  EXPECT_STREQ(t->children()[0]->getName(), "lf");
  EXPECT_STREQ(t->children()[1]->getName(), "lf");
  // Attributes go in under their local names; declarations, which the
  // reader may list without one, stay out.
  ASSERT_NE(t->attributes(), nullptr);
  EXPECT_EQ(*t->attributes(), (XmlElement::AttributeMap{{"x", "1"}}));
}

TEST_F(NativeXml, DomStoresLineEndsAsCrLfWhereExpatKeepsTheLf) {
  const std::string xml = "<a>a\nb<![CDATA[c\nd]]></a>";
  XmlTreeElement dom;
  ASSERT_EQ(loadDom(xml, &dom), XmlLoadParsed);
  EXPECT_EQ(textOf(dom.findChild("a")), "a\r\nbc\r\nd");

  XmlTreeElement expat;
  std::istringstream input(xml);
  ASSERT_EQ(loadXml(input, &expat, XmlParserExpat), XmlLoadParsed);
  EXPECT_EQ(textOf(expat.findChild("a")), "a\nbc\nd");
}

TEST_F(NativeXml, DomKeepsPrefixesAndHasNoCharNamespace) {
  XmlTreeElement root;
  // Declared with a prefix: Wine's document cannot hand out a default
  // declaration (see the backend's test), and the load would fail.
  ASSERT_EQ(loadDom("<soap:Envelope xmlns:soap=\"urn:s\"><soap:Body>"
                    "<c:ascii13 xmlns:c=\"urn:vardo-xml-facility:char\"/>"
                    "</soap:Body></soap:Envelope>",
                    &root),
            XmlLoadParsed);
  EXPECT_EQ(root.findPath("Envelope/Body"), nullptr);
  const XmlTreeElement* body = root.findPath("soap:Envelope/soap:Body");
  ASSERT_NE(body, nullptr);
  const std::string* declaration = root.findChild("soap:Envelope")->findAttribute("xmlns:soap");
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(*declaration, "urn:s");
  // The control-character element is an ordinary child here.
  const XmlTreeElement* control = body->findChild("c:ascii13");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(textOf(body), "");
  ASSERT_NE(control->findAttribute("xmlns:c"), nullptr);
  EXPECT_EQ(*control->findAttribute("xmlns:c"), "urn:vardo-xml-facility:char");
}

TEST_F(NativeXml, NoRootIsToldAfterTheComponentWasMade) {
  EXPECT_EQ(loadSax("<a/>", nullptr), XmlLoadNoRoot);
  EXPECT_EQ(loadDom("<a/>", nullptr), XmlLoadNoRoot);
}

TEST_F(NativeXml, AMalformedDocumentFailsAndTheSaxReaderTracesIt) {
  XmlTreeElement root;
  ASSERT_EQ(loadSax("<a><b>x</a>", &root), XmlLoadParseFailed);
  // What was started before the error stays.
  EXPECT_NE(root.findPath("a/b"), nullptr);
  const std::vector<std::string> records = traced().records();
  ASSERT_GE(records.size(), 6u);
  EXPECT_EQ(records[0], "trc_begin(9, 0x40000000, 0x1000002)");
  EXPECT_THAT(records[1], StartsWith("trc_write_rawA(9, ISAXErrorHandler: parsing fatal error "
                                     "line %1!d!, column %2!d!: %3, "));
  EXPECT_THAT(records[2], StartsWith("trc_write_param2(9, "));
  EXPECT_THAT(records[3], StartsWith("trc_write_param2(9, "));
  // The reader's own message, worded as it likes.
  EXPECT_THAT(records[4], StartsWith("trc_write_param1A(9, "));
  EXPECT_NE(records[4], "trc_write_param1A(9, , 0)");
  EXPECT_EQ(records[5], "trc_end(9, 1, 0)");

  // The document does not load, and this loader writes no record of its own.
  const std::size_t before = traced().records().size();
  XmlTreeElement dom;
  EXPECT_EQ(loadDom("<a><b>x</a>", &dom), XmlLoadParseFailed);
  EXPECT_EQ(traced().records().size(), before);
}

// ---- the factory's choice, with the preference in the system's registry

constexpr const char* kPreferenceKey = "SOFTWARE\\KOVAL\\Vennel";

// Writes the preference and takes away what it wrote. The registry port has
// no way to delete, so the system's own command does that.
class Preference {
 public:
  Preference() {
    std::unique_ptr<platform::RegistryKey> key;
    keyExisted_ = platform::system().registry().openKey(platform::RegistryRoot::LocalMachine,
                                                        "SOFTWARE\\KOVAL",
                                                        key) == platform::error::Success;
  }
  ~Preference() {
    run(keyExisted_ ? "reg delete \"HKLM\\SOFTWARE\\KOVAL\\Vennel\" /v PreferredXMLParser /f"
                    : "reg delete \"HKLM\\SOFTWARE\\KOVAL\" /f");
  }
  Preference(const Preference&) = delete;
  Preference& operator=(const Preference&) = delete;

  void set(const std::string& value) {
    std::unique_ptr<platform::RegistryKey> key;
    ASSERT_EQ(platform::system().registry().createKey(platform::RegistryRoot::LocalMachine,
                                                      kPreferenceKey, key),
              platform::error::Success);
    ASSERT_EQ(key->setValue("PreferredXMLParser", platform::reg::Sz, value.c_str(),
                            static_cast<std::uint32_t>(value.size() + 1)),
              platform::error::Success);
  }

  static void run(const char* command) {
    std::unique_ptr<platform::Process> process;
    if (platform::system().processes().start(command, process) != platform::error::Success ||
        !process->waitForEnd(30000)) {
      ADD_FAILURE() << "could not run: " << command;
    }
  }

 private:
  bool keyExisted_ = false;
};

TEST_F(NativeXml, ThePreferenceInTheRegistryChoosesTheLoader) {
  const struct {
    const char* value;  // null: none written
    int kind;
    const char* record;
  } cases[] = {
      {"msxmldom", XmlParserMsxmlDom, "Creating a MSDOM XML Loader"},
      {"msxmlsax", XmlParserMsxmlSax, "Creating a MSSAXX XML Loader"},
      {"EXPAT", XmlParserExpat, "Creating an Expat XML Loader"},
      {"unknown", XmlParserMsxmlSax, "Creating a MSSAXX XML Loader"},
      {nullptr, XmlParserMsxmlSax, "Creating a MSSAXX XML Loader"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    Preference preference;
    if (c.value != nullptr) preference.set(c.value);
    EXPECT_EQ(defaultParserKind(), c.kind);

    const std::size_t before = traced().recordTexts().size();
    std::istringstream input("<a>v\nw</a>");
    XmlTreeElement root;
    ASSERT_EQ(loadXml(input, &root, XmlParserDefault), XmlLoadParsed);
    const std::vector<std::string> texts = traced().recordTexts();
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), c.record);
    // Only the DOM loader writes line ends as CR LF.
    EXPECT_EQ(textOf(root.findChild("a")), c.kind == XmlParserMsxmlDom ? "v\r\nw" : "v\nw");
  }
  // Nothing is left behind.
  EXPECT_EQ(readParserPreference(), 0);
}

}  // namespace
