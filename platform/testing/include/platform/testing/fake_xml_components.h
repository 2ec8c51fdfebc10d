// XML components for tests: missing by default; a test hands in a reader or
// document factory to play a component's part. The
// apartment counts how often it was entered and left.
#pragma once

#include <functional>
#include <memory>

#include "platform/xml_components.h"

namespace platform::testing {

class FakeXmlComponents : public XmlComponents {
 public:
  std::function<std::unique_ptr<XmlSaxReader>()> saxReader;
  std::function<std::unique_ptr<XmlDomDocument>()> domDocument;
  std::function<std::unique_ptr<XmlSaxReader>()> systemSaxReader;
  int apartmentsEntered = 0;
  int apartmentsLeft = 0;

  ErrorCode enterApartment(std::unique_ptr<ComApartment>& out) override;
  ErrorCode createSaxReader(std::unique_ptr<XmlSaxReader>& out) override;
  ErrorCode createDomDocument(std::unique_ptr<XmlDomDocument>& out) override;
  ErrorCode createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) override;
};

}  // namespace platform::testing
