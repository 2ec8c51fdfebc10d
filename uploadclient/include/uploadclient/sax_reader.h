// A namespace-aware SAX reader for SOAP fault documents: prefix declarations,
// namespace URIs, local and qualified names, attributes and text, all in
// UTF-16. The content handler may be exchanged while a parse runs; each event
// goes to the handler installed at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/xml_components.h"
#include "uploadclient/response_stream.h"

namespace uploadclient {

using SaxAttribute = platform::XmlSaxAttribute;

// Each event answers true to go on, false to refuse it, which stops the parse
// with a failure.
class SaxContentHandler {
 public:
  virtual ~SaxContentHandler() = default;
  virtual bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) = 0;
  virtual bool startElement(std::u16string_view uri, std::u16string_view localName,
                            std::u16string_view qName,
                            std::span<const SaxAttribute> attributes) = 0;
  virtual bool endElement(std::u16string_view uri, std::u16string_view localName,
                          std::u16string_view qName) = 0;
  virtual bool characters(std::u16string_view text) = 0;
};

// Drives the system's SAX reader (the one every system carries, see
// platform::XmlComponents::createSystemSaxReader) and passes its events on.
class NamespaceSaxReader {
 public:
  explicit NamespaceSaxReader(std::unique_ptr<platform::XmlSaxReader> reader);
  ~NamespaceSaxReader();
  NamespaceSaxReader(const NamespaceSaxReader&) = delete;
  NamespaceSaxReader& operator=(const NamespaceSaxReader&) = delete;

  void setContentHandler(SaxContentHandler* handler) { handler_ = handler; }
  SaxContentHandler* contentHandler() const { return handler_; }

  // Reads the whole stream and reports its events; without a handler an
  // event is accepted unseen. 0 for a well-formed document whose events were
  // all accepted; otherwise the system reader's failure:
  // platform::hresult::Fail when a handler refused an event, a failed read's
  // code, platform::hresult::OutOfMemory, or the reader's own code for a
  // document that is not well-formed.
  platform::ErrorCode parse(ResponseStream& stream);

 private:
  std::unique_ptr<platform::XmlSaxReader> reader_;
  SaxContentHandler* handler_ = nullptr;
};

}  // namespace uploadclient
