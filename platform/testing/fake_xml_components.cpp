/*
 * Answers the XML component port from factories a test installs: each create call runs its factory
 * and returns hresult::ClassNotRegistered when no factory is set or it yields null. Entering an
 * apartment counts the entry at once and hands out an object whose destruction counts the exit.
 */
#include "platform/testing/fake_xml_components.h"

namespace platform::testing {
namespace {

class CountedApartment final : public ComApartment {
 public:
  explicit CountedApartment(int& left) : left_(left) {}
  ~CountedApartment() override { ++left_; }

 private:
  // Refers to the owner's apartmentsLeft, so that owner must outlive every apartment it handed
  // out.
  int& left_;
};

}  // namespace

ErrorCode FakeXmlComponents::enterApartment(std::unique_ptr<ComApartment>& out) {
  ++apartmentsEntered;
  out = std::make_unique<CountedApartment>(apartmentsLeft);
  return error::Success;
}

ErrorCode FakeXmlComponents::createSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out = saxReader ? saxReader() : nullptr;
  return out ? error::Success : hresult::ClassNotRegistered;
}

ErrorCode FakeXmlComponents::createDomDocument(std::unique_ptr<XmlDomDocument>& out) {
  out = domDocument ? domDocument() : nullptr;
  return out ? error::Success : hresult::ClassNotRegistered;
}

ErrorCode FakeXmlComponents::createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) {
  out = systemSaxReader ? systemSaxReader() : nullptr;
  return out ? error::Success : hresult::ClassNotRegistered;
}

}  // namespace platform::testing
