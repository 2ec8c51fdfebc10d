#include "uploadclient/sax_reader.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace uploadclient {
namespace {

// The response stream as the system reader's input.
class StreamSource final : public platform::XmlByteSource {
 public:
  explicit StreamSource(ResponseStream& stream) : stream_(stream) {}

  platform::ErrorCode read(void* buffer, std::size_t size, std::size_t& got) override {
    const auto asked = static_cast<std::uint32_t>(
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
    std::uint32_t read = 0;
    const platform::ErrorCode error = stream_.read(buffer, asked, &read);
    // Never more than was asked for, whatever the stream claims.
    got = error == platform::error::Success ? std::min(read, asked) : 0;
    return error;
  }

 private:
  ResponseStream& stream_;
};

// Sends each event to whichever content handler the reader holds when it
// arrives, so that a handler can hand over to another in mid-document.
class Forwarder final : public platform::XmlSaxHandler {
 public:
  explicit Forwarder(const NamespaceSaxReader& reader) : reader_(reader) {}

  bool startDocument() override { return true; }
  bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) override {
    SaxContentHandler* handler = reader_.contentHandler();
    return handler == nullptr || handler->startPrefixMapping(prefix, uri);
  }
  bool startElement(std::u16string_view uri, std::u16string_view localName,
                    std::u16string_view qName,
                    std::span<const platform::XmlSaxAttribute> attributes) override {
    SaxContentHandler* handler = reader_.contentHandler();
    return handler == nullptr || handler->startElement(uri, localName, qName, attributes);
  }
  bool endElement(std::u16string_view uri, std::u16string_view localName,
                  std::u16string_view qName) override {
    SaxContentHandler* handler = reader_.contentHandler();
    return handler == nullptr || handler->endElement(uri, localName, qName);
  }
  bool characters(std::u16string_view text) override {
    SaxContentHandler* handler = reader_.contentHandler();
    return handler == nullptr || handler->characters(text);
  }
  // An unreadable fault is told by the parse's result alone; where and why
  // the document broke is of no use to anyone reading the record.
  void problem(Problem, std::int32_t, std::int32_t, std::u16string_view) override {}

 private:
  const NamespaceSaxReader& reader_;
};

}  // namespace

NamespaceSaxReader::NamespaceSaxReader(std::unique_ptr<platform::XmlSaxReader> reader)
    : reader_(std::move(reader)) {}

NamespaceSaxReader::~NamespaceSaxReader() = default;

platform::ErrorCode NamespaceSaxReader::parse(ResponseStream& stream) {
  if (reader_ == nullptr) return platform::hresult::Fail;
  StreamSource source(stream);
  Forwarder forwarder(*this);
  return reader_->parse(source, forwarder);
}

}  // namespace uploadclient
