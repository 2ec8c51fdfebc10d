// The streaming XML writer: events in, UTF-8 XML text out, nothing kept but
// the attributes waiting for the next start tag.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every operation returns 0 on success. Arguments are NUL-terminated strings
// in the system's ANSI code page; a null string counts as empty.
class XmlWriter {
 public:
  virtual ~XmlWriter() = default;
  virtual int startElement(const char* name) = 0;
  virtual int endElement(const char* name) = 0;
  virtual int characters(const char* text) = 0;
  virtual int startDocument() = 0;
  virtual int endDocument() = 0;
  virtual int clearAttributes() = 0;
  virtual int addAttribute(const char* name, const char* value) = 0;
  // `length` bytes at `data` as base64 element text (see base64Encode for the
  // flags). This version encodes into a temporary text and hands it to
  // characters(); a writer that knows its output can do without both.
  virtual int base64Characters(const void* data, std::int32_t length, int flags);

  // A start tag at once followed by its end tag; the end tag only when the
  // start tag was written.
  int writeEmptyElement(const char* name);
};

// Writes straight to a caller's stream or text (which it does not own).
// Stream failures stay in the stream's state. A writer may serve one document
// after another; once the largest has been written it allocates nothing more
// for ASCII documents.
class XmlTextWriter : public XmlWriter {
 public:
  explicit XmlTextWriter(std::ostream& stream) : sink_{&stream, nullptr} {}
  // Appends to `text`, so that a caller who keeps the text's storage from one
  // document to the next pays for no stream and no copy.
  explicit XmlTextWriter(std::string& text) : sink_{nullptr, &text} {}

  int startElement(const char* name) override;
  int endElement(const char* name) override;
  int characters(const char* text) override;
  int startDocument() override;
  int endDocument() override;
  int clearAttributes() override;
  int addAttribute(const char* name, const char* value) override;
  // Without line breaks, base64 is ASCII with nothing to escape: it is encoded
  // once, straight into the output.
  int base64Characters(const void* data, std::int32_t length, int flags) override;

  // Where the bytes go: exactly one of the two is set.
  struct Sink {
    std::ostream* stream;
    std::string* text;
    void write(std::string_view bytes) {
      if (text != nullptr) {
        text->append(bytes);
      } else {
        stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
    }
  };

 private:
  Sink sink_;
  // Written in the order they were added. The first `pendingCount_` entries
  // are pending; the rest keep their storage for the next start tags.
  std::vector<std::pair<std::string, std::string>> pending_;
  std::size_t pendingCount_ = 0;
  // UTF-8 forms of one start tag's name, attribute names and values; reused.
  std::string nameScratch_;
  std::vector<std::string> scratch_;
  std::vector<std::string_view> converted_;
};

// A writer for parser kind 0 (default) or 3 (Expat); null for any other kind,
// for which no writer exists.
std::unique_ptr<XmlWriter> createXmlWriter(std::ostream& stream, int kind);
std::unique_ptr<XmlWriter> createXmlWriter(std::string& text, int kind);

// The namespace that marks an element standing for one control character.
inline constexpr const char* kXmlCharNamespace = "urn:vardo-xml-facility:char";

// Base64 with the standard alphabet, 76-character lines separated by CR LF.
inline constexpr int Base64NoPadding = 1;
inline constexpr int Base64NoLineBreaks = 2;

// Characters base64Encode writes for `length` bytes (no terminator), or -1
// for a negative length or one whose encoding would not fit in 32 bits.
std::int32_t base64EncodedLength(std::int32_t length, int flags);

// Encodes `length` bytes into `out`, whose capacity is *inOutLength; stores
// the characters written (no terminator) and returns 1. Returns 0 and writes
// nothing on a null pointer, a negative length or a too small buffer.
int base64Encode(const void* data, std::int32_t length, char* out, std::int32_t* inOutLength,
                 int flags);
