/*
 * Loads an XML stream into a caller's root element with one of three parsers, chosen by a kind
 * number. parseXmlText wraps a C string in a stream buffer that reads it in place, then goes
 * through loadXml to loadWithKind. For the default kind, a registry string names the parser.
 * Without one, the SAX loader is used when available, otherwise Expat. An out-of-memory exception
 * becomes XmlLoadOutOfMemory instead of reaching the caller.
 */
#include "xmlfacility/xml_loader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <streambuf>
#include <string_view>

#include "platform/system.h"
#include "tracing/trace.h"
#include "xmlfacility/expat_loader.h"
#include "xmlfacility/msxml_loaders.h"

namespace {

// Reads the caller's text in place.
class MemoryBuffer : public std::streambuf {
 public:
  // Points the get area at the caller's bytes without copying them, so the text must outlive the
  // buffer and any stream reading from it.
  explicit MemoryBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// The record is built, and so written, only when the XML category is enabled at this level.
void traceLoader(std::uint32_t levelWord, const char* text) {
  if (TraceIsEnabled(kTraceCategoryXml, levelWord)) {
    CTraceRecord record(kTraceCategoryXml, levelWord, text);
  }
}

// Folds only ASCII A to Z and compares every other byte exactly; any length difference fails, so
// "expat " with a trailing space is no match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int loadWithKind(std::istream& stream, XmlElement* root, int kind);

}  // namespace

int readParserPreference() {
  std::unique_ptr<platform::RegistryKey> key;
  if (platform::system().registry().openKey(platform::RegistryRoot::LocalMachine,
                                          "SOFTWARE\\KOVAL\\Vennel",
                                          key) != platform::error::Success ||
      !key) {
    return XmlParserDefault;
  }
  char buffer[1024] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof(buffer);
  // The reported size counts the terminator, so a value that is empty, bigger than the buffer or
  // not ending in NUL is refused; the five bytes "expat" without one end in 't'.
  if (key->queryValue("PreferredXMLParser", &type, buffer, &size) != platform::error::Success ||
      (type != platform::reg::Sz && type != platform::reg::ExpandSz) || size == 0 ||
      size > sizeof(buffer) || buffer[size - 1] != '\0') {
    return XmlParserDefault;
  }
  // strlen stops at the first NUL, so only the text before an embedded NUL is compared.
  const std::string_view name(buffer, std::strlen(buffer));
  if (equalsIgnoringCase(name, "expat")) return XmlParserExpat;
  if (equalsIgnoringCase(name, "msxmldom")) return XmlParserMsxmlDom;
  if (equalsIgnoringCase(name, "msxmlsax")) return XmlParserMsxmlSax;
  return XmlParserDefault;
}

int defaultParserKind() {
  const int preferred = readParserPreference();
  // A preference is returned even when its component is absent; loadWithKind then falls through to
  // a later loader. Without a preference the DOM loader is never chosen.
  if (preferred != XmlParserDefault) {
    return preferred;
  }
  return isMsxmlSaxAvailable() ? XmlParserMsxmlSax : XmlParserExpat;
}

int loadXml(std::istream& stream, XmlElement* root, int kind) {
  // The loaders catch what happens inside a parse; choosing one and tracing
  // it allocate too, and nothing thrown may reach the caller.
  try {
    return loadWithKind(stream, root, kind);
  } catch (const std::bad_alloc&) {
    return XmlLoadOutOfMemory;
  }
}

int parseXmlText(const char* text, XmlElement* root, int kind) {
  try {
    // A null pointer gives an empty stream, which the Expat loader reports as XmlLoadParseFailed.
    MemoryBuffer buffer(text != nullptr ? std::string_view(text) : std::string_view());
    std::istream stream(&buffer);
    return loadXml(stream, root, kind);
  } catch (const std::bad_alloc&) {
    return XmlLoadOutOfMemory;
  }
}

namespace {

int loadWithKind(std::istream& stream, XmlElement* root, int kind) {
  if (kind == XmlParserDefault) {
    kind = defaultParserKind();
  }
  // Each case falls to the next when its component is unavailable, DOM to SAX to Expat, so every
  // known kind ends in a loader; unknown kinds such as 7 or -1 read nothing.
  switch (kind) {
    case XmlParserMsxmlDom:
      if (isMsxmlDomAvailable()) {
        traceLoader(kTraceLevelInformation2, "Creating a MSDOM XML Loader");
        return MsxmlDomLoader().parseStream(stream, root);
      }
      [[fallthrough]];
    case XmlParserMsxmlSax:
      if (isMsxmlSaxAvailable()) {
        traceLoader(kTraceLevelInformation2, "Creating a MSSAXX XML Loader");
        return MsxmlSaxLoader().parseStream(stream, root);
      }
      [[fallthrough]];
    case XmlParserExpat:
      traceLoader(kTraceLevelInformation2, "Creating an Expat XML Loader");
      return ExpatLoader().parseStream(&stream, root);
    default:
      traceLoader(kTraceLevelError2, "No valid XML Parser can be instanciated");
      return XmlLoadNoLoader;
  }
}

}  // namespace
