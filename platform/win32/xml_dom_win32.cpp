// The port's DOM document and nodes over the system's IXMLDOMDocument. The
// document loads from the byte source through the stream adapter, at once,
// without validating and without fetching anything the document refers to.
#include <climits>
#include <new>
#include <string>

#include "xml_adapters_win32.h"

namespace platform::win32 {
namespace {

// A BSTR out-parameter of `get` as a string; empty when the call failed.
template <typename Get>
std::u16string bstrText(Get&& get) {
  UniqueBstr text;
  if (FAILED(get(text.put()))) return {};
  return std::u16string(text.view());
}

class Win32DomNode final : public XmlDomNode {
 public:
  explicit Win32DomNode(ComPtr<IXMLDOMNode> node) : node_(std::move(node)) {}

  Type type() const override {
    DOMNodeType kind = NODE_INVALID;
    if (FAILED(node_->get_nodeType(&kind))) return Type::Other;
    switch (kind) {
      case NODE_ELEMENT:
        return Type::Element;
      case NODE_TEXT:
        return Type::Text;
      case NODE_CDATA_SECTION:
        return Type::CData;
      default:
        return Type::Other;
    }
  }

  std::u16string name() const override { return nameOf(node_.get()); }
  std::u16string value() const override { return valueOf(node_.get()); }

  std::size_t attributeCount() const override {
    IXMLDOMNamedNodeMap* map = attributes();
    long length = 0;
    if (map == nullptr || FAILED(map->get_length(&length)) || length < 0) return 0;
    return static_cast<std::size_t>(length);
  }
  std::u16string attributeName(std::size_t index) const override {
    const ComPtr<IXMLDOMNode> item = attribute(index);
    return item ? nameOf(item.get()) : std::u16string();
  }
  std::u16string attributeValue(std::size_t index) const override {
    const ComPtr<IXMLDOMNode> item = attribute(index);
    return item ? valueOf(item.get()) : std::u16string();
  }

  std::unique_ptr<XmlDomNode> firstChild() const override {
    ComPtr<IXMLDOMNode> child;
    const HRESULT result = node_->get_firstChild(child.put());
    return wrap(result, std::move(child));
  }
  std::unique_ptr<XmlDomNode> nextSibling() const override {
    ComPtr<IXMLDOMNode> sibling;
    const HRESULT result = node_->get_nextSibling(sibling.put());
    return wrap(result, std::move(sibling));
  }

  // S_FALSE with no node is the end of a chain.
  static std::unique_ptr<XmlDomNode> wrap(HRESULT result, ComPtr<IXMLDOMNode> node) {
    if (result != S_OK || !node) return nullptr;
    return std::unique_ptr<XmlDomNode>(new (std::nothrow) Win32DomNode(std::move(node)));
  }

 private:
  static std::u16string nameOf(IXMLDOMNode* node) {
    return bstrText([node](BSTR* out) { return node->get_nodeName(out); });
  }

  // Whatever type the node's value has, as text.
  static std::u16string valueOf(IXMLDOMNode* node) {
    UniqueVariant value;
    if (FAILED(node->get_nodeValue(value.get()))) return {};
    if (value.value().vt == VT_NULL || value.value().vt == VT_EMPTY) return {};
    UniqueVariant text;
    if (FAILED(::VariantChangeType(text.get(), value.get(), 0, VT_BSTR))) return {};
    const BSTR bstr = text.value().bstrVal;
    return std::u16string(u16(bstr, ::SysStringLen(bstr)));
  }

  // Asked for once; elements have a map, other nodes none.
  IXMLDOMNamedNodeMap* attributes() const {
    if (!attributesAsked_) {
      attributesAsked_ = true;
      if (node_->get_attributes(attributes_.put()) != S_OK) attributes_.reset();
    }
    return attributes_.get();
  }

  ComPtr<IXMLDOMNode> attribute(std::size_t index) const {
    ComPtr<IXMLDOMNode> item;
    IXMLDOMNamedNodeMap* map = attributes();
    if (map == nullptr || index > static_cast<std::size_t>(LONG_MAX)) return item;
    if (map->get_item(static_cast<long>(index), item.put()) != S_OK) item.reset();
    return item;
  }

  ComPtr<IXMLDOMNode> node_;
  mutable ComPtr<IXMLDOMNamedNodeMap> attributes_;
  mutable bool attributesAsked_ = false;
};

class Win32DomDocument final : public XmlDomDocument {
 public:
  explicit Win32DomDocument(ComPtr<IXMLDOMDocument> document) : document_(std::move(document)) {}

  bool load(XmlByteSource& input) override {
    if (FAILED(document_->put_async(VARIANT_FALSE)) ||
        FAILED(document_->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document_->put_resolveExternals(VARIANT_FALSE))) {
      return false;
    }
    ComPtr<StreamAdapter> stream(StreamAdapter::create(&input));
    if (!stream) return false;
    UniqueVariant source;
    source.holdUnknown(static_cast<IStream*>(stream.get()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT result = document_->load(*source.get(), &loaded);
    return result == S_OK && loaded == VARIANT_TRUE && stream->sourceFailure() == 0;
  }

  std::unique_ptr<XmlDomNode> documentElement() const override {
    ComPtr<IXMLDOMElement> element;
    const HRESULT result = document_->get_documentElement(element.put());
    if (result != S_OK || !element) return nullptr;
    ComPtr<IXMLDOMNode> node;
    if (FAILED(element->QueryInterface(kIXmlDomNode, node.putVoid()))) return nullptr;
    return Win32DomNode::wrap(S_OK, std::move(node));
  }

 private:
  ComPtr<IXMLDOMDocument> document_;
};

}  // namespace

std::unique_ptr<XmlDomDocument> makeDomDocument(ComPtr<IXMLDOMDocument> document) {
  return std::unique_ptr<XmlDomDocument>(new (std::nothrow)
                                             Win32DomDocument(std::move(document)));
}

}  // namespace platform::win32
