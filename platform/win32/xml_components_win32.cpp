// The component apartment through CoInitialize, and the system's XML
// components looked up by the class identifiers the loaders have always
// asked for (the 4.0 SAX reader and DOM document). A system without them
// (a stock Windows without the redistributable) reports them missing, and
// the XML facility takes its Expat loader.
//
// The adapters that would drive a found component through the port's reader
// and document interfaces are not written yet: a found component is
// reported as not implemented, which the facility treats the same way.
#include <objbase.h>

#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

// MinGW's uuid library does not define these class identifiers.
constexpr CLSID kSaxXmlReader40 = {
    0x7c6e29bc, 0x8b8b, 0x4c3d, {0x85, 0x9e, 0xaf, 0x6c, 0xd1, 0x58, 0xbe, 0x0f}};
constexpr CLSID kDomDocument40 = {
    0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};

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

// Whether the class can be created here: created once and released.
ErrorCode classCreates(const CLSID& id) {
  IUnknown* object = nullptr;
  const HRESULT created = ::CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             reinterpret_cast<void**>(&object));
  if (object != nullptr) object->Release();
  return static_cast<ErrorCode>(created);
}

ErrorCode componentAnswer(const CLSID& id) {
  const ErrorCode created = classCreates(id);
  if (created == hresult::Ok) return hresult::NotImpl;
  return created;
}

constexpr CLSID kSaxXmlReader = {
    0x079aa557, 0x4a18, 0x424a, {0x8e, 0xee, 0xe3, 0x9f, 0x0a, 0x8d, 0x41, 0xb9}};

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
  out.reset();
  return componentAnswer(kSaxXmlReader40);
}

ErrorCode Win32XmlComponents::createDomDocument(std::unique_ptr<XmlDomDocument>& out) {
  out.reset();
  return componentAnswer(kDomDocument40);
}

ErrorCode Win32XmlComponents::createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out.reset();
  return componentAnswer(kSaxXmlReader);
}

}  // namespace platform::win32

namespace platform::native {

XmlComponents& xmlComponents() {
  static win32::Win32XmlComponents port;
  return port;
}

}  // namespace platform::native
