// The loaders over the system's own XML components, reached through the
// XmlComponents port: the events and nodes they report build the element
// tree as the Expat loader does, with the differences these components have
// always had (see each loader).
#include "xmlfacility/msxml_loaders.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "tracing/trace.h"
#include "xmlfacility/expat_loader.h"
#include "xmlfacility/xml_loader.h"

namespace {

constexpr std::u16string_view kCharNamespace = u"urn:vardo-xml-facility:char";

// Texts from the components are UTF-16; the tree holds the ANSI code page.
std::string toAnsi(std::u16string_view text) {
  std::string out;
  if (platform::system().codePages().fromUtf16(platform::cp::Acp, text, &out) !=
      platform::error::Success) {
    out.clear();
  }
  return out;
}

class IstreamSource final : public platform::XmlByteSource {
 public:
  explicit IstreamSource(std::istream& stream) : stream_(stream) {}
  platform::ErrorCode read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (stream_.eof()) return platform::error::Success;
    stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    got = static_cast<std::size_t>(stream_.gcount());
    return platform::error::Success;
  }

 private:
  std::istream& stream_;
};

// Control characters come only as elements of the char namespace here; an
// element of another namespace with such a name is an ordinary child.
class TreeSaxHandler final : public platform::XmlSaxHandler {
 public:
  explicit TreeSaxHandler(XmlElement* root) : builder_(root) {}

  bool startDocument() override { return builder_.current() != nullptr; }
  bool startPrefixMapping(std::u16string_view, std::u16string_view) override { return true; }

  bool startElement(std::u16string_view namespaceUri, std::u16string_view localName,
                    std::u16string_view,
                    std::span<const platform::XmlSaxAttribute> attributes) override {
    if (builder_.current() == nullptr) return false;
    if (namespaceUri == kCharNamespace) {
      std::string bytes;
      if (controlCharacterBytes(toAnsi(localName), bytes)) {
        builder_.characters(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      }
      return true;
    }
    XmlElement* child = builder_.startElement(toAnsi(localName));
    if (child == nullptr) return false;
    for (const platform::XmlSaxAttribute& attribute : attributes) {
      // A reader may list namespace declarations among the attributes with
      // no local name; under the empty name each would overwrite the last.
      if (attribute.localName.empty()) continue;
      child->setAttribute(toAnsi(attribute.localName), toAnsi(attribute.value));
    }
    builder_.started();
    return true;
  }

  bool endElement(std::u16string_view namespaceUri, std::u16string_view,
                  std::u16string_view) override {
    if (builder_.current() == nullptr) return false;
    if (namespaceUri != kCharNamespace) builder_.endElement();
    return true;
  }

  bool characters(std::u16string_view text) override {
    if (builder_.current() == nullptr) return false;
    const std::string bytes = toAnsi(text);
    // Up to the first NUL, as a C string would carry it.
    builder_.current()->appendText(bytes.c_str(),
                                   static_cast<std::uint32_t>(std::strlen(bytes.c_str())));
    return true;
  }

  void problem(Problem kind, std::int32_t line, std::int32_t column,
               std::u16string_view message) override {
    const std::uint32_t level = kind == Problem::Warning ? kTraceLevelWarning2 : kTraceLevelError2;
    const char* format = kind == Problem::Error
                             ? "ISAXErrorHandler: parsing error line %1!d!, column %2!d!: %3"
                         : kind == Problem::FatalError
                             ? "ISAXErrorHandler: parsing fatal error line %1!d!, column %2!d!: %3"
                             : "ISAXErrorHandler: parsing warning line %1!d!, column %2!d!: %3";
    if (TraceIsEnabled(kTraceCategoryXml, level)) {
      CTraceRecord(kTraceCategoryXml, level, format)
          .addNumber(line)
          .addNumber(column)
          .addText(toAnsi(message).c_str());
    }
  }

 private:
  XmlElementBuilder builder_;
};

// The DOM keeps prefixes in names, has no char namespace, and stores line
// ends in text as CR LF.
bool walk(const platform::XmlDomNode& node, XmlElementBuilder& builder) {
  XmlElement* element = builder.startElement(toAnsi(node.name()));
  if (element == nullptr) return false;
  // An attribute the document cannot hand out fails the walk: a tree
  // without it, or with a nameless one in its place, would pass for the
  // document.
  std::u16string name;
  std::u16string value;
  for (std::size_t i = 0; i < node.attributeCount(); ++i) {
    if (!node.attribute(i, name, value)) return false;
    element->setAttribute(toAnsi(name), toAnsi(value));
  }
  builder.started();
  for (auto child = node.firstChild(); child != nullptr; child = child->nextSibling()) {
    switch (child->type()) {
      case platform::XmlDomNode::Type::Element:
        if (!walk(*child, builder)) return false;
        break;
      case platform::XmlDomNode::Type::Text:
      case platform::XmlDomNode::Type::CData: {
        std::string text;
        for (const char c : toAnsi(child->value())) {
          if (c == '\n') text.push_back('\r');
          text.push_back(c);
        }
        builder.current()->appendText(text.data(), static_cast<std::uint32_t>(text.size()));
        break;
      }
      case platform::XmlDomNode::Type::Other:
        break;
    }
  }
  builder.endElement();
  return true;
}

}  // namespace

bool isMsxmlSaxAvailable() {
  std::unique_ptr<platform::XmlSaxReader> reader;
  return platform::system().xmlComponents().createSaxReader(reader) == platform::error::Success;
}

bool isMsxmlDomAvailable() {
  std::unique_ptr<platform::XmlDomDocument> document;
  return platform::system().xmlComponents().createDomDocument(document) == platform::error::Success;
}

namespace {

int parseWithReader(XmlElement* root,
                    const std::function<platform::ErrorCode(platform::XmlSaxReader&, TreeSaxHandler&)>& parse) {
  std::unique_ptr<platform::XmlSaxReader> reader;
  if (platform::system().xmlComponents().createSaxReader(reader) != platform::error::Success) {
    return XmlLoadNoLoader;
  }
  if (root == nullptr) return XmlLoadNoRoot;
  TreeSaxHandler handler(root);
  return parse(*reader, handler) == platform::error::Success ? XmlLoadParsed
                                                             : XmlLoadParseFailed;
}

}  // namespace

int MsxmlSaxLoader::parseStream(std::istream& stream, XmlElement* root) {
  return parseWithReader(root, [&stream](platform::XmlSaxReader& reader, TreeSaxHandler& handler) {
    IstreamSource source(stream);
    return reader.parse(source, handler);
  });
}

int MsxmlSaxLoader::parseUrl(const char* url, XmlElement* root) {
  return parseWithReader(root, [url](platform::XmlSaxReader& reader, TreeSaxHandler& handler) {
    std::u16string wide;
    const std::string_view text = url != nullptr ? url : "";
    if (platform::system().codePages().toUtf16(platform::cp::Acp, text, &wide) !=
        platform::error::Success) {
      return platform::hresult::Fail;
    }
    return reader.parseUrl(wide, handler);
  });
}

int MsxmlDomLoader::parseStream(std::istream& stream, XmlElement* root) {
  std::unique_ptr<platform::XmlDomDocument> document;
  if (platform::system().xmlComponents().createDomDocument(document) != platform::error::Success) {
    return XmlLoadNoLoader;
  }
  IstreamSource source(stream);
  if (!document->load(source)) return XmlLoadParseFailed;
  if (root == nullptr) return XmlLoadNoRoot;
  const std::unique_ptr<platform::XmlDomNode> top = document->documentElement();
  if (top == nullptr) return XmlLoadParseFailed;
  XmlElementBuilder builder(root);
  return walk(*top, builder) ? XmlLoadParsed : XmlLoadParseFailed;
}
