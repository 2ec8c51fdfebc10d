// This system has no XML components of its own and no component apartment:
// the apartment is entered without doing anything, and the versioned
// components are reported missing, so the XML facility uses its Expat loader.
// The system SAX reader is an equivalent built on Expat.
#include <new>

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

ErrorCode PosixXmlComponents::createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out.reset();
  try {
    out = std::make_unique<ExpatSaxReader>();
  } catch (const std::bad_alloc&) {
    return hresult::OutOfMemory;
  }
  return error::Success;
}

}  // namespace platform::posix

namespace platform::native {

XmlComponents& xmlComponents() {
  static posix::PosixXmlComponents port;
  return port;
}

}  // namespace platform::native
