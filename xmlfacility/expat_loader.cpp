/*
 * Connects Expat to a SAX-style interface and uses it to load XML into an XmlElement tree, and
 * also offers a separate well-formedness check. ExpatLoader::parse pairs an ExpatParser with an
 * XmlTreeBuilder, which acts as both the document handler and the error handler.
 * ExpatParser::parse feeds Expat 1024-byte blocks, either from a stream or from a file opened
 * through the installed platform system. The callbacks convert each UTF-8 name and text to the
 * system code page before passing it on. An exception thrown in a callback is held in pending_ and
 * rethrown after XML_Parse returns. ExpatWellFormedCheck instead has the caller fill Expat's own
 * buffer between start and result.
 */
#include "xmlfacility/expat_loader.h"

#include <expat.h>

#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <random>
#include <string_view>
#include <utility>

#include "platform/system.h"
#include "text_conversion.h"
#include "xmlfacility/xml_loader.h"
#include "tracing/trace.h"

namespace {

// Bytes handed to each XML_Parse call, and the size of the buffer on the stack.
constexpr int kBlockSize = 1024;

// The converted view may point into scratch, so it is copied into a new string before returning. A
// failed conversion throws, and inside a callback that stops the parse.
std::string toAnsi(std::string_view utf8) {
  std::string scratch;
  std::string_view converted;
  if (!xmlfacility::utf8ToAnsi(utf8, scratch, converted)) {
    throw SAX::SAXException("The text could not be converted to the system code page");
  }
  return std::string(converted);
}

// Line and column counts wider than 32 bits become INT32_MAX instead of wrapping negative.
std::int32_t clampToInt32(XML_Size value) {
  return value > static_cast<XML_Size>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

// "s:Envelope" gives "Envelope", and a name without a colon is returned unchanged. The view points
// into name, so name must outlive it.
std::string_view localPart(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? std::string_view(name)
                                    : std::string_view(name).substr(colon + 1);
}

// Reads the number after "ascii" as the C library would: leading white space,
// a sign, then digits up to the first other byte; only its low 8 bits count,
// so arithmetic modulo 256 gives the byte without any overflow.
char asciiByte(std::string_view digits) {
  std::size_t i = 0;
  while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  unsigned value = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<unsigned>(digits[i] - '0')) & 0xFFu;
  }
  // Negation also works modulo 256. "-1" gives 0xFF and "-256" gives 0, and "300" before this step
  // became 300 mod 256 = 44.
  if (negative) value = (0x100u - value) & 0xFFu;
  return static_cast<char>(value);
}

// As wide as Expat's own salt where a long has 64 bits.
unsigned long randomSalt() {
  // std::random_device yields an unsigned int. Where unsigned long has only 32 bits, the cast
  // keeps just the second draw.
  std::random_device device;
  const std::uint64_t high = device();
  return static_cast<unsigned long>((high << 32) | device());
}

}  // namespace

// Returns true and sets bytes for one of the five exact, case-sensitive names, or for any name
// starting with "ascii", which gives one byte from the rest of the name; "ascii9" gives byte 9.
// For any other name it returns false and leaves bytes untouched.
bool controlCharacterBytes(std::string_view localName, std::string& bytes) {
  struct Named {
    std::string_view name;
    std::string_view bytes;
  };
  static constexpr std::array<Named, 5> kNamed = {{
      {"ff", "\x0C"},
      {"crlf", "\r\n"},
      {"cr", "\r"},
      {"lf", "\n"},
      {"newline", "\r\n"},
  }};
  for (const Named& entry : kNamed) {
    if (localName == entry.name) {
      bytes.assign(entry.bytes);
      return true;
    }
  }
  if (localName.substr(0, 5) == "ascii") {
    bytes.assign(1, asciiByte(localName.substr(5)));
    return true;
  }
  return false;
}

// Expat's callbacks. No exception may travel through Expat's own frames:
// each callback keeps the first one and stops the parser.
struct ExpatCallbacks {
  // Once pending_ is set, later callbacks do nothing, so only the first exception is kept and
  // rethrown.
  template <typename Body>
  static void guarded(void* userData, Body body) {
    auto* self = static_cast<ExpatParser*>(userData);
    if (self->pending_) return;
    try {
      body(*self);
    } catch (...) {
      self->pending_ = std::current_exception();
      XML_StopParser(self->parser_.get(), XML_FALSE);
    }
  }

  // pairs alternates name and value and ends with nullptr. The handler gets nullptr when there are
  // no attributes, and each attribute type is left empty.
  static void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** pairs) {
    guarded(userData, [&](ExpatParser& self) {
      std::unique_ptr<SAX::AttributeListImpl> attributes;
      if (pairs != nullptr && pairs[0] != nullptr) {
        attributes = std::make_unique<SAX::AttributeListImpl>();
        for (const XML_Char** pair = pairs; pair[0] != nullptr; pair += 2) {
          attributes->add(toAnsi(pair[0]), std::string(), toAnsi(pair[1]));
        }
      }
      self.documentHandler_->startElement(toAnsi(name), attributes.get());
    });
  }

  static void XMLCALL endElement(void* userData, const XML_Char* name) {
    guarded(userData, [&](ExpatParser& self) { self.documentHandler_->endElement(toAnsi(name)); });
  }

  // Expat's text is not null-terminated, so the given length bounds it.
  static void XMLCALL characterData(void* userData, const XML_Char* text, int length) {
    guarded(userData, [&](ExpatParser& self) {
      self.documentHandler_->characters(
          toAnsi(std::string_view(text, static_cast<std::size_t>(length))));
    });
  }

  static void XMLCALL startCdata(void* userData) {
    guarded(userData, [&](ExpatParser& self) { self.documentHandler_->startCDATA(); });
  }

  static void XMLCALL endCdata(void* userData) {
    guarded(userData, [&](ExpatParser& self) { self.documentHandler_->endCDATA(); });
  }
};

void ExpatParser::FreeParser::operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }

// Every handler starts at the shared default, so the callbacks never dereference null. A parser
// that can't be created throws bad_alloc, which ExpatLoader::parse maps to XmlLoadOutOfMemory.
ExpatParser::ExpatParser()
    : entityResolver_(&SAX::defaultHandlerBase()),
      dtdHandler_(&SAX::defaultHandlerBase()),
      documentHandler_(&SAX::defaultHandlerBase()),
      errorHandler_(&SAX::defaultHandlerBase()),
      parser_(XML_ParserCreate(nullptr)) {
  if (!parser_) {
    throw std::bad_alloc();
  }
  prepare();
}

ExpatParser::~ExpatParser() = default;

// XML_ParserReset clears the user data and the handlers, so this must run again after every reset.
void ExpatParser::prepare() {
  XML_SetUserData(parser_.get(), this);
  XML_SetElementHandler(parser_.get(), &ExpatCallbacks::startElement, &ExpatCallbacks::endElement);
  XML_SetCharacterDataHandler(parser_.get(), &ExpatCallbacks::characterData);
  XML_SetCdataSectionHandler(parser_.get(), &ExpatCallbacks::startCdata, &ExpatCallbacks::endCdata);
}

// These two setters store null as given. The document and error setters below instead fall back to
// the default handler.
void ExpatParser::setEntityResolver(SAX::EntityResolver* resolver) { entityResolver_ = resolver; }
void ExpatParser::setDTDHandler(SAX::DTDHandler* handler) { dtdHandler_ = handler; }
void ExpatParser::setDocumentHandler(SAX::DocumentHandler* handler) {
  documentHandler_ = handler != nullptr ? handler : &SAX::defaultHandlerBase();
}
void ExpatParser::setErrorHandler(SAX::ErrorHandler* handler) {
  errorHandler_ = handler != nullptr ? handler : &SAX::defaultHandlerBase();
}

void ExpatParser::parse(const SAX::InputSource& source) {
  std::istream* stream = source.byteStream;
  std::unique_ptr<platform::File> file;
  if (stream == nullptr) {
    platform::FileOpenOptions options;
    options.access = platform::kAccessRead;
    options.share = platform::kShareRead;
    options.disposition = platform::FileDisposition::OpenExisting;
    // A file that cannot be read is reported like input that is not
    // well-formed, never taken for an empty document.
    if (platform::system().files().open(source.systemId, options, file) != platform::error::Success ||
        !file) {
      errorHandler_->fatalError(SAX::SAXParseException("The document could not be opened",
                                                       source.publicId, source.systemId, 0, 0));
      return;
    }
  }
  // A parser that has already run is reset and prepared again, which lets one ExpatParser parse
  // several documents.
  if (used_) {
    XML_ParserReset(parser_.get(), nullptr);
    prepare();
  }
  used_ = true;
  pending_ = nullptr;

  // If a callback exception or a throwing fatalError ends the parse, endDocument is skipped. After
  // an ordinary parse error, which breaks the loop, it still runs.
  documentHandler_->startDocument();
  char buffer[kBlockSize];
  // Expat is always given a final block, even for a stream that is already
  // exhausted or broken, so that missing or cut-off input is reported rather
  // than taken for an empty document.
  for (bool isFinal = false; !isFinal;) {
    std::size_t got = 0;
    if (stream != nullptr) {
      if (!stream->eof()) {
        stream->read(buffer, kBlockSize);
        got = static_cast<std::size_t>(stream->gcount());
        // A short final read sets both eofbit and failbit. Dropping only failbit leaves the
        // caller's stream at eof, with badbit kept.
        stream->clear(stream->rdstate() & ~std::ios::failbit);
      }
      // A short read without the end of the stream is a broken stream, which
      // ends the input as well.
      isFinal = stream->eof() || got < static_cast<std::size_t>(kBlockSize);
    } else {
      std::uint32_t read = 0;
      // A 2500-byte file is read as 1024, 1024 and 452 bytes, none of them final, and then a read
      // of 0 bytes ends the input with an empty final block.
      isFinal = file->read(buffer, kBlockSize, &read) != platform::error::Success || read == 0;
      got = read;
    }
    const XML_Status status =
        XML_Parse(parser_.get(), buffer, static_cast<int>(got), isFinal ? XML_TRUE : XML_FALSE);
    // A stopped parser also returns an error status, so the callback's exception is raised first
    // rather than being reported as a parse error.
    if (pending_) {
      std::rethrow_exception(std::exchange(pending_, nullptr));
    }
    if (status == XML_STATUS_ERROR) {
      const SAX::SAXParseException exception(
          XML_ErrorString(XML_GetErrorCode(parser_.get())), source.publicId, source.systemId,
          clampToInt32(XML_GetCurrentLineNumber(parser_.get())),
          clampToInt32(XML_GetCurrentColumnNumber(parser_.get())));
      errorHandler_->fatalError(exception);
      break;
    }
  }
  documentHandler_->endDocument();
}

// The namespace prefix is dropped. A control-character name such as crlf appends its bytes as text
// to the current element and starts no child. Attributes are set before started() is called.
void XmlTreeBuilder::startElement(const std::string& name, const SAX::AttributeList* attributes) {
  const std::string_view local = localPart(name);
  std::string bytes;
  if (controlCharacterBytes(local, bytes)) {
    builder_.characters(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return;
  }
  XmlElement* child = builder_.startElement(local);
  if (child == nullptr) {
    throw SAX::SAXException("The element could not be created");
  }
  if (attributes != nullptr) {
    for (std::size_t i = 0; i < attributes->getLength(); ++i) {
      child->setAttribute(attributes->getName(i), attributes->getValue(i));
    }
  }
  builder_.started();
}

// This must make the same choice as startElement for the same name, or the builder would close an
// element that was never opened.
void XmlTreeBuilder::endElement(const std::string& name) {
  std::string bytes;
  if (controlCharacterBytes(localPart(name), bytes)) {
    return;
  }
  builder_.endElement();
}

void XmlTreeBuilder::characters(const std::string& text) {
  // A false return means the text can't be appended. The throw stops the parse through guarded.
  if (!builder_.current()->appendText(text.data(), static_cast<std::uint32_t>(text.size()))) {
    throw SAX::SAXException("The element text is too long");
  }
}

// Runs outside Expat's frames, from ExpatParser::parse, so the exception reaches
// ExpatLoader::parse directly and ends as a return of 1.
void XmlTreeBuilder::fatalError(const SAX::SAXParseException& exception) {
  builder_.returnToTop();
  throw exception;
}

// The salt is drawn once per check object and reused for every document that object checks.
ExpatWellFormedCheck::ExpatWellFormedCheck()
    : parser_(XML_ParserCreate(nullptr)), hashSalt_(randomSalt()) {
  if (!parser_) {
    throw std::bad_alloc();
  }
}

ExpatWellFormedCheck::~ExpatWellFormedCheck() = default;

// Must be called before each document, since it clears failed_ and finished_ from the last one.
void ExpatWellFormedCheck::start() {
  if (TraceIsEnabled(kTraceCategoryXml, kTraceLevelInformation2)) {
    CTraceRecord(kTraceCategoryXml, kTraceLevelInformation2, "Creating an Expat XML Loader");
  }
  // A reset parser keeps its buffers, so a run of documents costs no
  // allocation once the first has sized them.
  if (used_) XML_ParserReset(parser_.get(), nullptr);
  used_ = true;
  // Left to itself, Expat asks the kernel for a fresh salt for its hash
  // tables at every document; one drawn per check guards them as well.
  XML_SetHashSalt(parser_.get(), hashSalt_);
  failed_ = false;
  finished_ = false;
}

// Hands out Expat's own buffer of size bytes for the caller to fill before calling take. It
// returns null after a failure, after a final block, when size exceeds Expat's int range, or when
// Expat can't provide the buffer.
char* ExpatWellFormedCheck::room(std::uint32_t size) {
  if (failed_ || finished_) return nullptr;
  if (size > static_cast<std::uint32_t>(INT_MAX)) {
    failed_ = true;
    return nullptr;
  }
  void* buffer = XML_GetBuffer(parser_.get(), static_cast<int>(size));
  if (buffer == nullptr) fail();
  return static_cast<char*>(buffer);
}

void ExpatWellFormedCheck::take(std::uint32_t length, bool isFinal) {
  if (failed_ || finished_) return;
  // Set before parsing, so a final block that fails still counts as finished, and later room and
  // take calls do nothing.
  finished_ = isFinal;
  if (XML_ParseBuffer(parser_.get(), static_cast<int>(length), isFinal ? XML_TRUE : XML_FALSE) ==
      XML_STATUS_ERROR) {
    fail();
  }
}

// 0 only when a final block was taken and nothing failed; a document never given a final block
// reports 1.
int ExpatWellFormedCheck::result() const { return finished_ && !failed_ ? 0 : 1; }

void ExpatWellFormedCheck::fail() {
  failed_ = true;
  // A failing trace is swallowed, so room and take never throw because of it.
  try {
    if (TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2)) {
      CTraceRecord(kTraceCategoryXml, kTraceLevelError2,
                   "Expat XML Loader encountered a parsing exception: line %1!d!, column "
                   "%2!d!, error: %3")
          .addNumber(clampToInt32(XML_GetCurrentLineNumber(parser_.get())))
          .addNumber(clampToInt32(XML_GetCurrentColumnNumber(parser_.get())))
          .addText(XML_ErrorString(XML_GetErrorCode(parser_.get())));
    }
  } catch (...) {
  }
}

// Only byteStream is filled in, so ExpatParser::parse reads from the stream rather than opening a
// file.
int ExpatLoader::parseStream(std::istream* stream, XmlElement* root) {
  SAX::InputSource source;
  source.byteStream = stream;
  return parse(source, root);
}

// byteStream stays null, so ExpatParser::parse opens systemId through the installed system.
int ExpatLoader::parseFile(const std::string& systemId, XmlElement* root) {
  SAX::InputSource source;
  source.systemId = systemId;
  return parse(source, root);
}

// Returns 0 on success, 3 for a null root, XmlLoadOutOfMemory on bad_alloc and 1 for any other
// failure. Parse exceptions and other exceptions are traced when error tracing is enabled.
int ExpatLoader::parse(const SAX::InputSource& source, XmlElement* root) {
  if (root == nullptr) {
    return 3;
  }
  try {
    ExpatParser parser;
    XmlTreeBuilder builder(root);
    parser.setDocumentHandler(&builder);
    parser.setErrorHandler(&builder);
    parser.parse(source);
    return 0;
  } catch (const std::bad_alloc&) {
    // Not a fault of the document: the caller tells it apart.
    return XmlLoadOutOfMemory;
  } catch (const SAX::SAXParseException& exception) {
    try {
      if (TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2)) {
        CTraceRecord(kTraceCategoryXml, kTraceLevelError2,
                     "Expat XML Loader encountered a parsing exception: line %1!d!, column "
                     "%2!d!, error: %3")
            .addNumber(exception.getLineNumber())
            .addNumber(exception.getColumnNumber())
            .addText(exception.what());
      }
    } catch (...) {
    }
  } catch (...) {
    try {
      if (TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2)) {
        CTraceRecord(kTraceCategoryXml, kTraceLevelError2,
                     "Expat XML Loader encountered an unexpected exception");
      }
    } catch (...) {
    }
  }
  return 1;
}
