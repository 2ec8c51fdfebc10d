// What the SAX reader tests feed a reader and how they write down what it
// reports: a byte source that hands out its text in pieces and may fail at
// the end, and a handler that records each event as one line.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_components.h"

namespace platform::contract {

// The documents of these tests are ASCII; anything else shows as '?'.
inline std::string narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Hands out its text at most `piece` bytes at a time, then fails with
// `failure` when one is given.
class PieceSource final : public XmlByteSource {
 public:
  explicit PieceSource(std::string text, std::size_t piece = 5, ErrorCode failure = 0)
      : text_(std::move(text)), piece_(piece), failure_(failure) {}
  ErrorCode read(void* buffer, std::size_t size, std::size_t& got) override {
    ++reads;
    got = std::min({size, piece_, text_.size() - at_});
    if (got == 0 && failure_ != 0) return failure_;
    std::memcpy(buffer, text_.data() + at_, got);
    at_ += got;
    return error::Success;
  }
  int reads = 0;

 private:
  std::string text_;
  std::size_t piece_;
  ErrorCode failure_;
  std::size_t at_ = 0;
};

// One line per event: "document", "prefix p=uri",
// "start uri|local|qualified [uri|local|qualified=value]...",
// "end uri|local|qualified", "text ..." (a text that arrives in pieces is
// joined, as readers may split it anywhere). Refuses the event whose line
// starts with `refuseAt`, or runs out of memory there when `throwInstead` is
// set.
class SaxRecorder final : public XmlSaxHandler {
 public:
  struct Told {
    Problem kind;
    std::int32_t line, column;
    std::u16string message;
  };

  std::vector<std::string> events;
  std::vector<Told> problems;
  std::string refuseAt;
  bool throwInstead = false;
  // Whether namespace declarations listed among the attributes are written
  // down (readers may or may not list them).
  bool recordDeclarations = true;

  bool startDocument() override { return note("document"); }
  bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) override {
    return note("prefix " + narrow(prefix) + "=" + narrow(uri));
  }
  bool startElement(std::u16string_view uri, std::u16string_view localName,
                    std::u16string_view qualifiedName,
                    std::span<const XmlSaxAttribute> attributes) override {
    std::string line =
        "start " + narrow(uri) + "|" + narrow(localName) + "|" + narrow(qualifiedName);
    for (const XmlSaxAttribute& a : attributes) {
      if (!recordDeclarations && narrow(a.qualifiedName).starts_with("xmlns")) continue;
      line += " [" + narrow(a.namespaceUri) + "|" + narrow(a.localName) + "|" +
              narrow(a.qualifiedName) + "=" + narrow(a.value) + "]";
    }
    return note(line);
  }
  bool endElement(std::u16string_view uri, std::u16string_view localName,
                  std::u16string_view qualifiedName) override {
    return note("end " + narrow(uri) + "|" + narrow(localName) + "|" + narrow(qualifiedName));
  }
  bool characters(std::u16string_view text) override {
    if (!events.empty() && events.back().starts_with("text ")) {
      events.back() += narrow(text);
      return refuseAt != "text";
    }
    return note("text " + narrow(text));
  }
  void problem(Problem kind, std::int32_t line, std::int32_t column,
               std::u16string_view message) override {
    problems.push_back({kind, line, column, std::u16string(message)});
  }

  std::size_t problemsOf(Problem kind) const {
    return static_cast<std::size_t>(std::count_if(
        problems.begin(), problems.end(), [kind](const Told& told) { return told.kind == kind; }));
  }

 private:
  bool note(std::string line) {
    const bool refuse = !refuseAt.empty() && line.starts_with(refuseAt);
    events.push_back(std::move(line));
    if (refuse && throwInstead) throw std::bad_alloc();
    return !refuse;
  }
};

}  // namespace platform::contract
