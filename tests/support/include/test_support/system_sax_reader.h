// The build's own system SAX reader behind a fake system's XML components, so
// that what reads documents with it is tested against the reader the build
// ships: Expat on the POSIX systems, the system component on Windows.
#pragma once

#include <memory>

#include "platform/testing/fake_xml_components.h"
#include "platform/xml_components.h"

namespace test_support {

// Plugged in for the object's lifetime. It keeps the calling thread in the
// component apartment meanwhile, which the Windows component needs and code
// under test entering the fake's apartment does not give.
class SystemSaxReaderPlug {
 public:
  explicit SystemSaxReaderPlug(platform::testing::FakeXmlComponents& components);
  ~SystemSaxReaderPlug();
  SystemSaxReaderPlug(const SystemSaxReaderPlug&) = delete;
  SystemSaxReaderPlug& operator=(const SystemSaxReaderPlug&) = delete;

 private:
  platform::testing::FakeXmlComponents& components_;
  std::unique_ptr<platform::ComApartment> apartment_;
};

// Whether this is Windows as Wine plays it, whose XML components answer some
// documents in their own way; a case that meets such a difference skips there
// with the reason.
bool runningUnderWine();

}  // namespace test_support
