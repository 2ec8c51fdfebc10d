// The port's DOM document and nodes over the system's IXMLDOMDocument. The
// document loads from the byte source through the stream adapter, at once,
// without validating and without fetching anything the document refers to.
#include <climits>
#include <new>
#include <string>

#include "xml_adapters_win32.h"

namespace platform::win32 {
namespace {

class Win32DomNode final : public XmlDomNode {
 public:
  explicit Win32DomNode(ComPtr<IXMLDOMNode> node) : node_(std::move(node)) {}

  // Attributes, comments, processing instructions and any failed query all come out as Other.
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

  std::u16string name() const override {
    std::u16string out;
    nameOf(node_.get(), out);
    return out;
  }
  std::u16string value() const override {
    std::u16string out;
    valueOf(node_.get(), out);
    return out;
  }

  std::size_t attributeCount() const override {
    IXMLDOMNamedNodeMap* map = attributes();
    long length = 0;
    // No map, a failed query or a negative length all read as zero attributes, so callers can loop
    // up to the count without a check.
    if (map == nullptr || FAILED(map->get_length(&length)) || length < 0) return 0;
    return static_cast<std::size_t>(length);
  }
  bool attribute(std::size_t index, std::u16string& name, std::u16string& value) const override {
    name.clear();
    value.clear();
    IXMLDOMNamedNodeMap* map = attributes();
    // An index above LONG_MAX could not be passed as a long.
    if (map == nullptr || index > static_cast<std::size_t>(LONG_MAX)) return false;
    ComPtr<IXMLDOMNode> item;
    // Any answer but S_OK is treated as no attribute at that index, including one past the last.
    if (map->get_item(static_cast<long>(index), item.put()) != S_OK || !item) return false;
    // A name read before a failed value stays in `name`; only the result says the pair is
    // incomplete.
    return nameOf(item.get(), name) && valueOf(item.get(), value);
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
    // Null comes back for a failed call, for the end of a chain, and for an allocation that
    // failed.
    if (result != S_OK || !node) return nullptr;
    return std::unique_ptr<XmlDomNode>(new (std::nothrow) Win32DomNode(std::move(node)));
  }

 private:
  // The qualified name; false when the node would not give it.
  static bool nameOf(IXMLDOMNode* node, std::u16string& out) {
    out.clear();
    UniqueBstr name;
    if (FAILED(node->get_nodeName(name.put()))) return false;
    out.assign(name.view());
    return true;
  }

  // Whatever type the node's value has, as text; a node without a value
  // (an element) has the empty text.
  static bool valueOf(IXMLDOMNode* node, std::u16string& out) {
    out.clear();
    UniqueVariant value;
    if (FAILED(node->get_nodeValue(value.get()))) return false;
    // Elements answer VT_NULL, which counts as success with empty text.
    if (value.value().vt == VT_NULL || value.value().vt == VT_EMPTY) return true;
    UniqueVariant converted;
    // Numbers and other variant types are turned into a BSTR here; `converted` owns that copy.
    if (FAILED(::VariantChangeType(converted.get(), value.get(), 0, VT_BSTR))) return false;
    const BSTR bstr = converted.value().bstrVal;
    // SysStringLen gives the counted length, so a value with embedded null characters is kept
    // whole.
    out.assign(u16(bstr, ::SysStringLen(bstr)));
    return true;
  }

  // Asked for once; elements have a map, other nodes none.
  IXMLDOMNamedNodeMap* attributes() const {
    // Only the first call asks; a failed query is remembered too and is not retried. The fields
    // are mutable because the const accessors use this cache.
    if (!attributesAsked_) {
      attributesAsked_ = true;
      // Clearing on anything but S_OK keeps nodes without attributes at a null map.
      if (node_->get_attributes(attributes_.put()) != S_OK) attributes_.reset();
    }
    return attributes_.get();
  }

  ComPtr<IXMLDOMNode> node_;
  mutable ComPtr<IXMLDOMNamedNodeMap> attributes_;
  mutable bool attributesAsked_ = false;
};

class Win32DomDocument final : public XmlDomDocument {
 public:
  explicit Win32DomDocument(ComPtr<IXMLDOMDocument> document) : document_(std::move(document)) {}

  bool load(XmlByteSource& input) override {
    // All three settings go in before load: load then returns only when parsing is over, and
    // nothing outside the byte source is read.
    if (FAILED(document_->put_async(VARIANT_FALSE)) ||
        FAILED(document_->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document_->put_resolveExternals(VARIANT_FALSE))) {
      return false;
    }
    ComPtr<StreamAdapter> stream(StreamAdapter::create(&input));
    if (!stream) return false;
    UniqueVariant source;
    // load takes its source as a variant, so the stream goes in as an IUnknown.
    source.holdUnknown(static_cast<IStream*>(stream.get()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT result = document_->load(*source.get(), &loaded);
    // A failed read of the source counts as a failed load, even when the component accepted what
    // it received.
    return result == S_OK && loaded == VARIANT_TRUE && stream->sourceFailure() == 0;
  }

  std::unique_ptr<XmlDomNode> documentElement() const override {
    ComPtr<IXMLDOMElement> element;
    const HRESULT result = document_->get_documentElement(element.put());
    // Anything but S_OK, as with no root after a failed load, gives null.
    if (result != S_OK || !element) return nullptr;
    ComPtr<IXMLDOMNode> node;
    // The node wrapper takes the IXMLDOMNode interface, so the element is asked for it.
    if (FAILED(element->QueryInterface(kIXmlDomNode, node.putVoid()))) return nullptr;
    return Win32DomNode::wrap(S_OK, std::move(node));
  }

 private:
  ComPtr<IXMLDOMDocument> document_;
};

}  // namespace

// Null when memory ran out; the document reference moves into the wrapper either way.
std::unique_ptr<XmlDomDocument> makeDomDocument(ComPtr<IXMLDOMDocument> document) {
  return std::unique_ptr<XmlDomDocument>(new (std::nothrow)
                                             Win32DomDocument(std::move(document)));
}

}  // namespace platform::win32
