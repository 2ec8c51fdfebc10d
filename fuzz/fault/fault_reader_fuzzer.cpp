// The SOAP fault reader on arbitrary answer bodies, handed over in pieces
// whose sizes come from the input too, so events cross read boundaries. It
// reads through the system SAX reader the program gets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/native.h"
#include "uploadclient/soap_fault.h"

namespace {

class PieceStream : public uploadclient::ResponseStream {
 public:
  PieceStream(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  platform::ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    std::size_t n = size_ - offset_;
    if (n > size) n = size;
    if (n > piece_) n = piece_;
    if (n != 0) std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    *got = static_cast<std::uint32_t>(n);
    return platform::error::Success;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t piece = 4096;
  if (size > 0) {
    piece = 1 + data[0] % 64;
    ++data;
    --size;
  }
  PieceStream stream(data, size, piece);
  // A component reader needs the thread in the apartment (a no-op where the
  // system has none); the run stays in it to the end.
  static const std::unique_ptr<platform::ComApartment> apartment = [] {
    std::unique_ptr<platform::ComApartment> entered;
    platform::native::xmlComponents().enterApartment(entered);
    return entered;
  }();
  std::unique_ptr<platform::XmlSaxReader> system;
  if (platform::native::xmlComponents().createSystemSaxReader(system) != platform::error::Success) {
    __builtin_trap();
  }
  uploadclient::NamespaceSaxReader reader(std::move(system));
  CSoapFaultInfo record;
  uploadclient::readSoapFault(stream, reader, record);
  if (reader.contentHandler() != nullptr) __builtin_trap();
  return 0;
}
