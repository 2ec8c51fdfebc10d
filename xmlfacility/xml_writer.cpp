#include "xmlfacility/xml_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "text_conversion.h"

namespace {

constexpr int kConversionFailed = static_cast<int>(platform::hresult::Fail);

// Which bytes of character data need more than themselves (1), as bytes so
// that eight of them can be or-ed together without a branch.
constexpr std::array<std::uint8_t, 256> makeSpecialBytes(bool lineFeedIsSpecial) {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['\n'] = lineFeedIsSpecial;
  table['"'] = table['&'] = table['\''] = table['<'] = table['>'] = true;
  return table;
}

constexpr std::array<std::uint8_t, 256> kSpecialInText = makeSpecialBytes(false);
constexpr std::array<std::uint8_t, 256> kSpecialInAttribute = makeSpecialBytes(true);

std::string_view orEmpty(const char* text) { return text != nullptr ? text : std::string_view(); }

std::string_view entityFor(unsigned char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return {};
  }
}

// Escapes UTF-8 text, copying the runs between special bytes in one piece.
// In element text a control byte becomes an element of the char namespace,
// which the facility's loaders turn back into the byte. In an attribute value
// an element cannot stand, so tab, LF and CR become character references
// (which any reader gives back unchanged) and the other control bytes, which
// XML cannot carry at all, become '?'.
void writeEscaped(XmlTextWriter::Sink& sink, std::string_view text, bool inAttribute) {
  const std::array<std::uint8_t, 256>& special = inAttribute ? kSpecialInAttribute : kSpecialInText;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Long texts such as base64 chunks have no special byte at all: one test
    // for eight bytes instead of a branch for each.
    if (text.size() - i >= 8 &&
        !(special[bytes[i]] | special[bytes[i + 1]] | special[bytes[i + 2]] |
          special[bytes[i + 3]] | special[bytes[i + 4]] | special[bytes[i + 5]] |
          special[bytes[i + 6]] | special[bytes[i + 7]])) {
      i += 7;
      continue;
    }
    const auto c = bytes[i];
    if (!special[c]) continue;
    sink.write(text.substr(runStart, i - runStart));
    runStart = i + 1;
    if (const std::string_view entity = entityFor(c); !entity.empty()) {
      sink.write(entity);
    } else if (!inAttribute) {
      char element[256];
      const int n =
          std::snprintf(element, sizeof(element), "<ascii%d xmlns=\"%s\" />", c, kXmlCharNamespace);
      sink.write(std::string_view(element, static_cast<std::size_t>(n)));
    } else if (c == '\t' || c == '\n' || c == '\r') {
      char reference[8];
      const int n = std::snprintf(reference, sizeof(reference), "&#%d;", c);
      sink.write(std::string_view(reference, static_cast<std::size_t>(n)));
    } else {
      sink.write("?");
    }
  }
  sink.write(text.substr(runStart));
}

}  // namespace

int XmlWriter::base64Characters(const void* data, std::int32_t length, int flags) {
  std::int32_t encoded = base64EncodedLength(length, flags);
  if (encoded < 0) {
    return static_cast<int>(platform::hresult::InvalidArg);
  }
  std::string text(static_cast<std::size_t>(encoded), '\0');
  if (encoded != 0 && base64Encode(data, length, text.data(), &encoded, flags) != 1) {
    return static_cast<int>(platform::hresult::InvalidArg);
  }
  return characters(text.c_str());
}

int XmlWriter::writeEmptyElement(const char* name) {
  const int started = startElement(name);
  if (started != 0) {
    return started;
  }
  return endElement(name);
}

int XmlTextWriter::startDocument() {
  sink_.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>");
  return 0;
}

int XmlTextWriter::endDocument() {
  if (sink_.stream != nullptr) sink_.stream->flush();
  return clearAttributes();
}

int XmlTextWriter::clearAttributes() {
  pendingCount_ = 0;
  return 0;
}

int XmlTextWriter::addAttribute(const char* name, const char* value) {
  if (pendingCount_ == pending_.size()) pending_.emplace_back();
  pending_[pendingCount_].first.assign(orEmpty(name));
  pending_[pendingCount_].second.assign(orEmpty(value));
  ++pendingCount_;
  return 0;
}

int XmlTextWriter::startElement(const char* name) {
  std::string_view utf8Name;
  if (!xmlfacility::ansiToUtf8(orEmpty(name), nameScratch_, utf8Name)) {
    return kConversionFailed;
  }
  // Everything is converted before the first byte goes out, so that a failed
  // conversion leaves no half-written tag behind.
  if (scratch_.size() < pendingCount_ * 2) scratch_.resize(pendingCount_ * 2);
  if (converted_.size() < pendingCount_ * 2) converted_.resize(pendingCount_ * 2);
  for (std::size_t i = 0; i < pendingCount_; ++i) {
    if (!xmlfacility::ansiToUtf8(pending_[i].first, scratch_[2 * i], converted_[2 * i]) ||
        !xmlfacility::ansiToUtf8(pending_[i].second, scratch_[2 * i + 1], converted_[2 * i + 1])) {
      return kConversionFailed;
    }
  }
  sink_.write("<");
  sink_.write(utf8Name);
  for (std::size_t i = 0; i < pendingCount_; ++i) {
    sink_.write(" ");
    sink_.write(converted_[2 * i]);
    sink_.write("=\"");
    writeEscaped(sink_, converted_[2 * i + 1], true);
    sink_.write("\"");
  }
  sink_.write(">");
  return clearAttributes();
}

int XmlTextWriter::characters(const char* text) {
  std::string scratch;
  std::string_view utf8;
  if (!xmlfacility::ansiToUtf8(orEmpty(text), scratch, utf8)) {
    return kConversionFailed;
  }
  writeEscaped(sink_, utf8, false);
  return 0;
}

int XmlTextWriter::base64Characters(const void* data, std::int32_t length, int flags) {
  // Line breaks are CR LF, and CR in element text must be escaped.
  if ((flags & Base64NoLineBreaks) == 0) {
    return XmlWriter::base64Characters(data, length, flags);
  }
  const std::int32_t needed = base64EncodedLength(length, flags);
  if (needed < 0 || (data == nullptr && length != 0)) {
    return static_cast<int>(platform::hresult::InvalidArg);
  }
  if (length == 0) {
    return 0;
  }
  if (sink_.text != nullptr) {
    std::string& text = *sink_.text;
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(needed));
    std::int32_t written = needed;
    base64Encode(data, length, text.data() + at, &written, flags);
    text.resize(at + static_cast<std::size_t>(written));
    return 0;
  }
  // A stream takes the text a block at a time; whole groups until the last
  // block, so that the blocks join up into one encoding.
  constexpr std::int32_t kBlockBytes = 3 * 1024;
  char block[4 * 1024];
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::int32_t done = 0; done < length;) {
    const std::int32_t take = std::min(kBlockBytes, length - done);
    std::int32_t written = static_cast<std::int32_t>(sizeof(block));
    base64Encode(bytes + done, take, block, &written, flags);
    sink_.write(std::string_view(block, static_cast<std::size_t>(written)));
    done += take;
  }
  return 0;
}

int XmlTextWriter::endElement(const char* name) {
  std::string scratch;
  std::string_view utf8;
  if (!xmlfacility::ansiToUtf8(orEmpty(name), scratch, utf8)) {
    return kConversionFailed;
  }
  sink_.write("</");
  sink_.write(utf8);
  sink_.write(">");
  return 0;
}

std::unique_ptr<XmlWriter> createXmlWriter(std::ostream& stream, int kind) {
  if (kind != 0 && kind != 3) {
    return nullptr;
  }
  return std::make_unique<XmlTextWriter>(stream);
}

std::unique_ptr<XmlWriter> createXmlWriter(std::string& text, int kind) {
  if (kind != 0 && kind != 3) {
    return nullptr;
  }
  return std::make_unique<XmlTextWriter>(text);
}
