// This system has no XML components of its own and no component apartment:
// the apartment is entered without doing anything, and both components are
// reported missing, so the XML facility uses its Expat loader.
#include "platform/native.h"
#include "posix_ports.h"

namespace platform::posix {

ErrorCode PosixXmlComponents::enterApartment(std::unique_ptr<ComApartment>& out) {
  out = std::make_unique<ComApartment>();
  return error::Success;
}

ErrorCode PosixXmlComponents::createSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out.reset();
  return hresult::ClassNotRegistered;
}

ErrorCode PosixXmlComponents::createDomDocument(std::unique_ptr<XmlDomDocument>& out) {
  out.reset();
  return hresult::ClassNotRegistered;
}

// The reader over Expat is not written yet.
ErrorCode PosixXmlComponents::createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out.reset();
  return hresult::ClassNotRegistered;
}

}  // namespace platform::posix

namespace platform::native {

XmlComponents& xmlComponents() {
  static posix::PosixXmlComponents port;
  return port;
}

}  // namespace platform::native
