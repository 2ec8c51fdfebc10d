// The loaders over the system's XML components, with components played by
// the test: what the reader reports and what the document holds become the
// same tree on every system.
#include "xmlfacility/msxml_loaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/traced_system.h"
#include "xmlfacility/xml_loader.h"

namespace {

using Handler = platform::XmlSaxHandler;
// Events under this URI become control-character text and not child elements only because it
// equals the loader's own char namespace, so the two must stay the same.
constexpr std::u16string_view kChar = u"urn:vardo-xml-facility:char";

// A reader that reports the events of its script and answers its result.
class ScriptedReader final : public platform::XmlSaxReader {
 public:
  explicit ScriptedReader(std::function<bool(Handler&)> script) : script_(std::move(script)) {}
  // The input is drained 16 bytes at a time until a read gives no bytes, so the loader's stream
  // source is exercised while its content is ignored; the script alone decides the events.
  platform::ErrorCode parse(platform::XmlByteSource& input, Handler& handler) override {
    char buffer[16];
    std::size_t got = 0;
    while (input.read(buffer, sizeof buffer, got) == platform::error::Success && got != 0) {
    }
    // startDocument refuses when the handler's builder has no current element, and the && then
    // keeps the script from running, so the parse answers Fail.
    return answer(handler.startDocument() && script_(handler));
  }
  // Unlike parse, no startDocument is sent here; the script runs straight away.
  platform::ErrorCode parseUrl(std::u16string_view, Handler& handler) override {
    return answer(script_(handler));
  }

 private:
  static platform::ErrorCode answer(bool accepted) {
    return accepted ? platform::error::Success : platform::hresult::Fail;
  }
  std::function<bool(Handler&)> script_;
};

// A DOM tree as plain data, and the handle the loader walks it through.
struct Node {
  platform::XmlDomNode::Type kind = platform::XmlDomNode::Type::Element;
  std::u16string name, text;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  // When set, every attribute() call fails, as a document that cannot hand out an attribute would;
  // attributeCount still reports the list's size.
  bool attributesUnreadable = false;
  std::vector<std::shared_ptr<Node>> children;
};

// A node is addressed by the child list that holds it plus its index there, so nextSibling is the
// same list at index + 1; the list must outlive every NodeRef made from it.
class NodeRef final : public platform::XmlDomNode {
 public:
  NodeRef(const std::vector<std::shared_ptr<Node>>* list, std::size_t at) : list_(list), at_(at) {}
  Type type() const override { return node().kind; }
  std::u16string name() const override { return node().name; }
  std::u16string value() const override { return node().text; }
  std::size_t attributeCount() const override { return node().attributes.size(); }
  bool attribute(std::size_t i, std::u16string& name, std::u16string& value) const override {
    if (node().attributesUnreadable) return false;
    name = node().attributes[i].first;
    value = node().attributes[i].second;
    return true;
  }
  std::unique_ptr<XmlDomNode> firstChild() const override {
    return node().children.empty() ? nullptr : std::make_unique<NodeRef>(&node().children, 0);
  }
  std::unique_ptr<XmlDomNode> nextSibling() const override {
    // With a list of 3 and at_ 2, 3 < 3 is false, so the last sibling answers nullptr.
    return at_ + 1 < list_->size() ? std::make_unique<NodeRef>(list_, at_ + 1) : nullptr;
  }

 private:
  const Node& node() const { return *(*list_)[at_]; }
  const std::vector<std::shared_ptr<Node>>* list_;
  std::size_t at_;
};

std::shared_ptr<Node> element(std::u16string name, std::vector<std::shared_ptr<Node>> children) {
  auto node = std::make_shared<Node>();
  node->name = std::move(name);
  node->children = std::move(children);
  return node;
}

std::shared_ptr<Node> text(std::u16string value) {
  auto node = std::make_shared<Node>();
  node->kind = platform::XmlDomNode::Type::Text;
  node->text = std::move(value);
  return node;
}

class Document final : public platform::XmlDomDocument {
 public:
  Document(std::shared_ptr<Node> top, bool loads) : top_{std::move(top)}, loads_(loads) {}
  // The input is not read; loads_ false plays a document that fails to parse.
  bool load(platform::XmlByteSource&) override { return loads_; }
  std::unique_ptr<platform::XmlDomNode> documentElement() const override {
    // top_ is a one-element list only so that the top node can be handed out as index 0 like any
    // other node.
    return std::make_unique<NodeRef>(&top_, 0);
  }

 private:
  std::vector<std::shared_ptr<Node>> top_;
  bool loads_;
};

TEST(MsxmlLoaders, MissingComponentsAreReportedAndLoadXmlUsesExpat) {
  // No trace library is installed and no component factory is set, so both creations are expected
  // to fail and both loaders return XmlLoadNoLoader before reading any input.
  TracedSystem traced(false);
  EXPECT_FALSE(isMsxmlSaxAvailable());
  EXPECT_FALSE(isMsxmlDomAvailable());
  std::istringstream input("<a/>");
  XmlTreeElement root;
  EXPECT_EQ(MsxmlSaxLoader().parseStream(input, &root), XmlLoadNoLoader);
  EXPECT_EQ(MsxmlDomLoader().parseStream(input, &root), XmlLoadNoLoader);
}

TEST(MsxmlLoaders, SaxReaderKeepsControlCharactersOnlyInTheCharNamespace) {
  TracedSystem traced(false);
  traced.fake.xmlComponents.saxReader = [] {
    return std::make_unique<ScriptedReader>([](Handler& h) {
      // The second entry has an empty local name, as a namespace declaration may have, and the
      // handler skips it.
      const platform::XmlSaxAttribute id[] = {{u"", u"id", u"id", u"7"},
                                              {u"", u"", u"xmlns:o", u"urn:other"}};
      // The text becomes "x", then "\r" for cr and "\r\n" for crlf, which gives "x\r\r\n"; lf lies
      // in urn:other and becomes a child.
      return h.startElement(u"", u"a", u"a", id) && h.characters(u"x") &&
             h.startElement(kChar, u"cr", u"cr", {}) && h.endElement(kChar, u"cr", u"cr") &&
             h.startElement(kChar, u"crlf", u"crlf", {}) && h.endElement(kChar, u"crlf", u"crlf") &&
             h.startElement(u"urn:other", u"lf", u"o:lf", {}) &&
             h.endElement(u"urn:other", u"lf", u"o:lf") && h.endElement(u"", u"a", u"a");
    });
  };
  EXPECT_TRUE(isMsxmlSaxAvailable());
  std::istringstream input("<ignored/>");
  XmlTreeElement root;
  ASSERT_EQ(MsxmlSaxLoader().parseStream(input, &root), XmlLoadParsed);
  const XmlTreeElement* a = root.findChild("a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->getText(), "x\r\r\n");
  EXPECT_NE(a->findChild("lf"), nullptr);
  // Under local names; a declaration listed without one stays out.
  ASSERT_NE(a->attributes(), nullptr);
  EXPECT_EQ(*a->attributes(), (XmlElement::AttributeMap{{"id", "7"}}));

  // With no root the reader is made and let go, and nothing is parsed.
  EXPECT_EQ(MsxmlSaxLoader().parseStream(input, nullptr), XmlLoadNoRoot);
  // A handler that refuses fails the parse.
  traced.fake.xmlComponents.saxReader = [] {
    // The refusing script makes the reader answer Fail, which the loader turns into
    // XmlLoadParseFailed.
    return std::make_unique<ScriptedReader>([](Handler&) { return false; });
  };
  XmlTreeElement other;
  EXPECT_EQ(MsxmlSaxLoader().parseStream(input, &other), XmlLoadParseFailed);
}

TEST(MsxmlLoaders, DomKeepsPrefixesAndStoresLineEndsAsCrLf) {
  TracedSystem traced(false);
  traced.fake.xmlComponents.domDocument = [] {
    return std::make_unique<Document>(
        element(u"soap:Envelope", {element(u"soap:Body", {text(u"a\nb")})}), true);
  };
  std::istringstream input("<ignored/>");
  XmlTreeElement root;
  ASSERT_EQ(MsxmlDomLoader().parseStream(input, &root), XmlLoadParsed);
  // DOM names keep their prefixes, so a path of local names finds nothing.
  EXPECT_EQ(root.findPath("Envelope/Body"), nullptr);
  const XmlTreeElement* body = root.findPath("soap:Envelope/soap:Body");
  ASSERT_NE(body, nullptr);
  // The walk puts a CR before each LF, so "a\nb" is stored as "a\r\nb".
  EXPECT_STREQ(body->getText(), "a\r\nb");

  traced.fake.xmlComponents.domDocument = [] {
    // load answers false, so the loader returns XmlLoadParseFailed before it looks at the root or
    // walks any node.
    return std::make_unique<Document>(element(u"a", {}), false);
  };
  XmlTreeElement failed;
  EXPECT_EQ(MsxmlDomLoader().parseStream(input, &failed), XmlLoadParseFailed);
}

TEST(MsxmlLoaders, DomAttributeTheDocumentCannotGiveFailsTheLoad) {
  TracedSystem traced(false);
  traced.fake.xmlComponents.domDocument = [] {
    auto inner = element(u"b", {});
    inner->attributes = {{u"xmlns", u"urn:x"}};
    // b is started before its attributes are read; the first failing read ends the walk before
    // started() is reached.
    inner->attributesUnreadable = true;
    auto top = element(u"a", {inner});
    top->attributes = {{u"id", u"1"}};
    return std::make_unique<Document>(top, true);
  };
  std::istringstream input("<ignored/>");
  XmlTreeElement root;
  // The failure in b's walk returns up through a's walk, and the loader answers
  // XmlLoadParseFailed.
  EXPECT_EQ(MsxmlDomLoader().parseStream(input, &root), XmlLoadParseFailed);
  // What came before stays, as after any failed load; no nameless attribute
  // stands in for the missing one.
  const XmlTreeElement* b = root.findPath("a/b");
  ASSERT_NE(b, nullptr);
  // setAttribute never ran for b, so its attribute map was never made.
  EXPECT_EQ(b->attributes(), nullptr);
}

}  // namespace
