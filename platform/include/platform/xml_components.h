// The system's own XML components, and the component apartment a thread
// enters before it uses them: SAX readers and a DOM document that read a
// byte stream. Texts cross as UTF-16, as the components report them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace platform {

// The calling thread's stay in the component apartment; it leaves when this
// is destroyed.
class ComApartment {
 public:
  virtual ~ComApartment() = default;
};

// The input the components read.
class XmlByteSource {
 public:
  virtual ~XmlByteSource() = default;
  // Up to `size` bytes into `buffer`; `got` is 0 at the end. A failure ends
  // the parse with that code.
  virtual ErrorCode read(void* buffer, std::size_t size, std::size_t& got) = 0;
};

struct XmlSaxAttribute {
  std::u16string_view namespaceUri;
  std::u16string_view localName;
  std::u16string_view qualifiedName;
  std::u16string_view value;
};

// What the SAX reader reports. A false answer fails the parse.
class XmlSaxHandler {
 public:
  enum class Problem { Error, FatalError, Warning };

  virtual ~XmlSaxHandler() = default;
  virtual bool startDocument() = 0;
  // A prefix declaration, reported before the element that makes it.
  virtual bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) = 0;
  virtual bool startElement(std::u16string_view namespaceUri, std::u16string_view localName,
                            std::u16string_view qualifiedName,
                            std::span<const XmlSaxAttribute> attributes) = 0;
  virtual bool endElement(std::u16string_view namespaceUri, std::u16string_view localName,
                          std::u16string_view qualifiedName) = 0;
  virtual bool characters(std::u16string_view text) = 0;
  virtual void problem(Problem kind, std::int32_t line, std::int32_t column,
                       std::u16string_view message) = 0;
};

// A namespace-aware SAX reader.
class XmlSaxReader {
 public:
  virtual ~XmlSaxReader() = default;
  // 0 when the whole document was read and every event accepted; otherwise
  // the reader's failure: hresult::Fail when a handler refused an event,
  // the byte source's own code when a read failed, hresult::OutOfMemory, or
  // the reader's code for a document that is not well-formed.
  virtual ErrorCode parse(XmlByteSource& input, XmlSaxHandler& handler) = 0;
  virtual ErrorCode parseUrl(std::u16string_view url, XmlSaxHandler& handler) = 0;
};

// One node of a loaded DOM document.
class XmlDomNode {
 public:
  enum class Type { Element, Text, CData, Other };

  virtual ~XmlDomNode() = default;
  virtual Type type() const = 0;
  // The qualified name, prefix included.
  virtual std::u16string name() const = 0;
  virtual std::u16string value() const = 0;
  virtual std::size_t attributeCount() const = 0;
  // The attribute at `index`: its qualified name and its value as text.
  // False when the document cannot hand it out; the node is then not
  // wholly readable.
  virtual bool attribute(std::size_t index, std::u16string& name,
                         std::u16string& value) const = 0;
  // Null at the end of the chain.
  virtual std::unique_ptr<XmlDomNode> firstChild() const = 0;
  virtual std::unique_ptr<XmlDomNode> nextSibling() const = 0;
};

class XmlDomDocument {
 public:
  virtual ~XmlDomDocument() = default;
  // Loads synchronously, without validation and without resolving external
  // entities; false when the document did not load.
  virtual bool load(XmlByteSource& input) = 0;
  virtual std::unique_ptr<XmlDomNode> documentElement() const = 0;
};

class XmlComponents {
 public:
  virtual ~XmlComponents() = default;

  // Enters the apartment for the calling thread (a no-op where the system
  // has none).
  virtual ErrorCode enterApartment(std::unique_ptr<ComApartment>& out) = 0;

  // The 4.0 SAX reader and DOM document; hresult::ClassNotRegistered where
  // the system has no such component.
  virtual ErrorCode createSaxReader(std::unique_ptr<XmlSaxReader>& out) = 0;
  virtual ErrorCode createDomDocument(std::unique_ptr<XmlDomDocument>& out) = 0;

  // The SAX reader of whatever version the system carries (the
  // version-independent class). A system without XML components of its own
  // supplies an equivalent reader built on Expat, so every system has one.
  virtual ErrorCode createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) = 0;
};

}  // namespace platform
