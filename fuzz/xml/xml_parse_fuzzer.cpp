// Arbitrary bytes as a service's answer: the Expat loader must return a
// result, build what it can and release it, whatever the input; and the
// well-formedness check, which answers nobody reads go through, must come to
// the loader's verdict however the input is cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_system.h"
#include "xmlfacility/expat_loader.h"
#include "xmlfacility/xml_loader.h"

namespace {

// Touches every element once, the way a reader of the tree would; without
// recursion, since the input may nest as deep as it likes.
void walk(const XmlTreeElement& root) {
  std::vector<const XmlTreeElement*> pending{&root};
  while (!pending.empty()) {
    const XmlTreeElement* element = pending.back();
    pending.pop_back();
    std::uint32_t length = 0;
    const char* text = element->getText(&length);
    if (text == nullptr || text[length] != '\0') std::abort();
    for (const auto& child : element->children()) {
      if (child->parent() != element) std::abort();
      pending.push_back(child.get());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  useFakeSystem();
  const std::string text(reinterpret_cast<const char*>(data), size);
  XmlTreeElement root;
  const int result = parseXmlText(text.c_str(), &root, XmlParserExpat);
  if (result != XmlLoadParsed && result != XmlLoadParseFailed) std::abort();
  // A top-level element that stands for a control character makes no child.
  if (result == XmlLoadParsed && root.children().size() > 1) std::abort();
  walk(root);
  root.findPath("Envelope/Header/SessionHeaderValue/sessionID");
  root.findPath("Envelope/Body/StartUpload/return");

  // One check for every input, as a proxy keeps one for a whole run.
  static ExpatWellFormedCheck check;
  const std::size_t length = std::strlen(text.c_str());
  const std::size_t piece = 1 + (size != 0 ? data[0] : 0u) % 64;
  check.start();
  for (std::size_t at = 0; at < length; at += piece) {
    const std::size_t n = length - at < piece ? length - at : piece;
    char* room = check.room(static_cast<std::uint32_t>(n));
    if (room == nullptr) break;
    std::memcpy(room, text.data() + at, n);
    check.take(static_cast<std::uint32_t>(n), false);
  }
  check.take(0, true);
  if (check.result() != result) std::abort();
  return 0;
}
