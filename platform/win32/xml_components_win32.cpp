// The component apartment through CoInitialize, and the system's XML
// components looked up by the class identifiers the loaders have always
// asked for (the 4.0 SAX reader and DOM document) and by the
// version-independent reader's. A system without the 4.0 ones (a stock
// Windows without the redistributable) reports them missing, and the XML
// facility takes its Expat loader.
#include <new>

#include "platform/native.h"
#include "win32_ports.h"
#include "xml_adapters_win32.h"

namespace platform::win32 {
namespace {

// Leaves the apartment on the thread that entered it.
class Win32Apartment final : public ComApartment {
 public:
  explicit Win32Apartment(bool entered) : entered_(entered) {}
  ~Win32Apartment() override {
    if (entered_) ::CoUninitialize();
  }
  Win32Apartment(const Win32Apartment&) = delete;
  Win32Apartment& operator=(const Win32Apartment&) = delete;

 private:
  bool entered_;
};

template <typename Interface>
ErrorCode createObject(const CLSID& id, const IID& iid, ComPtr<Interface>& out) {
  const HRESULT created = ::CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, iid, out.putVoid());
  if (FAILED(created)) return static_cast<ErrorCode>(created);
  return out ? error::Success : hresult::NoInterface;
}

ErrorCode createReader(const CLSID& id, std::unique_ptr<XmlSaxReader>& out) {
  out.reset();
  ComPtr<ISAXXMLReader> reader;
  if (const ErrorCode created = createObject(id, kISaxXmlReader, reader); created != error::Success) {
    return created;
  }
  out = makeSaxReader(std::move(reader));
  return out ? error::Success : hresult::OutOfMemory;
}

}  // namespace

ErrorCode Win32XmlComponents::enterApartment(std::unique_ptr<ComApartment>& out) {
  const HRESULT entered = ::CoInitialize(nullptr);
  // S_FALSE: the thread was in the apartment already; it still counts one
  // more entry, to be left as any other.
  if (entered == S_OK || entered == S_FALSE) {
    out = std::make_unique<Win32Apartment>(true);
    return error::Success;
  }
  // The thread is in the other kind of apartment, entered by someone else:
  // the components work there too, and leaving it is not ours to do.
  if (entered == RPC_E_CHANGED_MODE) {
    out = std::make_unique<Win32Apartment>(false);
    return error::Success;
  }
  out.reset();
  return static_cast<ErrorCode>(entered);
}

ErrorCode Win32XmlComponents::createSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  return createReader(kSaxXmlReader40Class, out);
}

ErrorCode Win32XmlComponents::createDomDocument(std::unique_ptr<XmlDomDocument>& out) {
  out.reset();
  ComPtr<IXMLDOMDocument> document;
  if (const ErrorCode created = createObject(kDomDocument40Class, kIXmlDomDocument, document);
      created != error::Success) {
    return created;
  }
  out = makeDomDocument(std::move(document));
  return out ? error::Success : hresult::OutOfMemory;
}

ErrorCode Win32XmlComponents::createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  return createReader(kSaxXmlReaderClass, out);
}

}  // namespace platform::win32

namespace platform::native {

XmlComponents& xmlComponents() {
  static win32::Win32XmlComponents port;
  return port;
}

}  // namespace platform::native
