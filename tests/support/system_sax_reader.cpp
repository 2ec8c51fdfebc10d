#include "test_support/system_sax_reader.h"

#include "platform/native.h"

namespace test_support {

SystemSaxReaderPlug::SystemSaxReaderPlug(platform::testing::FakeXmlComponents& components)
    : components_(components) {
  platform::native::xmlComponents().enterApartment(apartment_);
  components_.systemSaxReader = [] {
    std::unique_ptr<platform::XmlSaxReader> reader;
    platform::native::xmlComponents().createSystemSaxReader(reader);
    return reader;
  };
}

SystemSaxReaderPlug::~SystemSaxReaderPlug() { components_.systemSaxReader = nullptr; }

bool runningUnderWine() {
  // Wine's own system library exports its version; Windows' does not, and
  // elsewhere there is no such library at all.
  std::unique_ptr<platform::Library> ntdll;
  if (platform::native::libraries().load("ntdll.dll", ntdll) != platform::error::Success) {
    return false;
  }
  return ntdll->symbol("wine_get_version") != nullptr;
}

}  // namespace test_support
