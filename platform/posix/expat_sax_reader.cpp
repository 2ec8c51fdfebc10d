// The system SAX reader of a system without XML components: Expat with
// namespace processing, reporting what the component reader reports, in
// UTF-16 as it does. Like the component, it also lists an element's namespace
// declarations among its attributes (no namespace URI, no local name, "xmlns"
// or "xmlns:prefix" as the qualified name), ahead of the others, so that a
// handler that writes attributes out again sees the same list everywhere.
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "posix_ports.h"
#include "utf.h"

namespace platform::posix {
namespace {

// Separates namespace URI, local name and prefix in the names Expat reports.
// It cannot occur in a well-formed document, so it never splits a URI.
constexpr char kSeparator = '\x01';
// Bytes asked of the source per read: the parser's buffer never holds more
// than one block beyond what it has not finished tokenising.
constexpr std::size_t kBlockSize = 4096;

struct ExpatParser {
  XML_Parser handle = XML_ParserCreateNS(nullptr, kSeparator);
  ExpatParser() = default;
  ExpatParser(const ExpatParser&) = delete;
  ExpatParser& operator=(const ExpatParser&) = delete;
  ~ExpatParser() {
    if (handle != nullptr) XML_ParserFree(handle);
  }
};

// A name split into its parts, each held as UTF-16; the strings keep their
// storage from one event to the next.
struct SplitName {
  std::u16string uri, localName, qualifiedName;
  std::u16string prefix;

  // `name` is "uri SEP local SEP prefix", "uri SEP local" or "local".
  void assign(std::string_view name) {
    const std::size_t first = name.find(kSeparator);
    if (first == std::string_view::npos) {
      uri.clear();
      detail::utf8ToUtf16(name, localName);
      qualifiedName = localName;
      return;
    }
    detail::utf8ToUtf16(name.substr(0, first), uri);
    const std::string_view rest = name.substr(first + 1);
    const std::size_t second = rest.find(kSeparator);
    detail::utf8ToUtf16(rest.substr(0, second), localName);
    if (second == std::string_view::npos) {
      qualifiedName = localName;
      return;
    }
    detail::utf8ToUtf16(rest.substr(second + 1), prefix);
    qualifiedName = prefix;
    qualifiedName += u':';
    qualifiedName += localName;
  }
};

std::int32_t clampToInt32(XML_Size value) {
  return static_cast<std::int32_t>(
      std::min<XML_Size>(value, static_cast<XML_Size>(std::numeric_limits<std::int32_t>::max())));
}

// Hands Expat's events to the port's handler. The first failure stops the
// parser and is what the parse answers; Expat may still deliver an event or
// two after a stop, and those go nowhere.
class Dispatcher {
 public:
  Dispatcher(XmlSaxHandler& handler, XML_Parser parser) : handler_(handler), parser_(parser) {
    XML_SetUserData(parser, this);
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetNamespaceDeclHandler(parser, &Dispatcher::onPrefix, nullptr);
    XML_SetElementHandler(parser, &Dispatcher::onStart, &Dispatcher::onEnd);
    XML_SetCharacterDataHandler(parser, &Dispatcher::onText);
  }

  bool startDocument() {
    guarded([&] { return handler_.startDocument(); });
    return failure_ == error::Success;
  }

  ErrorCode failure() const { return failure_; }

  // The parser gave up on its own: memory, or a document that is not
  // well-formed, which the handler hears about first.
  ErrorCode parserFailure() {
    if (failure_ != error::Success) return failure_;
    const XML_Error code = XML_GetErrorCode(parser_);
    if (code == XML_ERROR_NO_MEMORY) return hresult::OutOfMemory;
    const char* message = XML_ErrorString(code);
    guarded([&] {
      detail::utf8ToUtf16(message != nullptr ? message : "", text_);
      // Expat counts columns from 0, the component reader from 1.
      handler_.problem(XmlSaxHandler::Problem::FatalError,
                       clampToInt32(XML_GetCurrentLineNumber(parser_)),
                       clampToInt32(XML_GetCurrentColumnNumber(parser_) + 1), text_);
      return true;
    });
    return failure_ != error::Success ? failure_ : kNotWellFormed;
  }

  // What the reader answers for a document that is not well-formed XML.
  static constexpr ErrorCode kNotWellFormed = hresultFromWin32(error::InvalidData);

 private:
  // Runs one event; nothing thrown may cross Expat's C frames.
  template <typename Event>
  void guarded(Event event) {
    if (failure_ != error::Success) return;
    ErrorCode outcome = error::Success;
    try {
      if (!event()) outcome = hresult::Fail;
    } catch (const std::bad_alloc&) {
      outcome = hresult::OutOfMemory;
    } catch (...) {
      // A handler that breaks down has not accepted the event.
      outcome = hresult::Fail;
    }
    if (outcome != error::Success) {
      failure_ = outcome;
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // Expat reports an element's declarations, in order, just before the
  // element itself; they wait there to head its attribute list.
  static void onPrefix(void* self, const XML_Char* prefix, const XML_Char* uri) {
    auto* d = static_cast<Dispatcher*>(self);
    d->guarded([&] {
      if (d->declarationNames_.size() <= d->declarations_) {
        d->declarationNames_.resize(d->declarations_ + 1);
        d->declarationValues_.resize(d->declarations_ + 1);
      }
      std::u16string& name = d->declarationNames_[d->declarations_];
      std::u16string& value = d->declarationValues_[d->declarations_];
      detail::utf8ToUtf16(prefix != nullptr ? prefix : "", d->text_);
      detail::utf8ToUtf16(uri != nullptr ? uri : "", value);
      name = u"xmlns";
      if (!d->text_.empty()) {
        name += u':';
        name += d->text_;
      }
      ++d->declarations_;
      return d->handler_.startPrefixMapping(d->text_, value);
    });
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* d = static_cast<Dispatcher*>(self);
    d->guarded([&] {
      d->element_.assign(name);
      std::size_t count = 0;
      while (attributes[2 * count] != nullptr) ++count;
      if (d->attributeNames_.size() < count) {
        d->attributeNames_.resize(count);
        d->attributeValues_.resize(count);
      }
      d->attributes_.clear();
      for (std::size_t i = 0; i < d->declarations_; ++i) {
        d->attributes_.push_back({{}, {}, d->declarationNames_[i], d->declarationValues_[i]});
      }
      d->declarations_ = 0;
      for (std::size_t i = 0; i < count; ++i) {
        d->attributeNames_[i].assign(attributes[2 * i]);
        detail::utf8ToUtf16(attributes[2 * i + 1], d->attributeValues_[i]);
      }
      // Views only once every string has its final storage.
      for (std::size_t i = 0; i < count; ++i) {
        const SplitName& n = d->attributeNames_[i];
        d->attributes_.push_back({n.uri, n.localName, n.qualifiedName, d->attributeValues_[i]});
      }
      return d->handler_.startElement(d->element_.uri, d->element_.localName,
                                      d->element_.qualifiedName, d->attributes_);
    });
  }

  static void onEnd(void* self, const XML_Char* name) {
    auto* d = static_cast<Dispatcher*>(self);
    d->guarded([&] {
      d->element_.assign(name);
      return d->handler_.endElement(d->element_.uri, d->element_.localName,
                                    d->element_.qualifiedName);
    });
  }

  static void onText(void* self, const XML_Char* data, int length) {
    auto* d = static_cast<Dispatcher*>(self);
    d->guarded([&] {
      detail::utf8ToUtf16(std::string_view(data, static_cast<std::size_t>(length)), d->text_);
      return d->handler_.characters(d->text_);
    });
  }

  XmlSaxHandler& handler_;
  XML_Parser parser_;
  ErrorCode failure_ = error::Success;
  SplitName element_;
  std::vector<SplitName> attributeNames_;
  std::vector<std::u16string> attributeValues_;
  std::vector<XmlSaxAttribute> attributes_;
  // Declarations made by the element about to start.
  std::size_t declarations_ = 0;
  std::vector<std::u16string> declarationNames_;
  std::vector<std::u16string> declarationValues_;
  std::u16string text_;
};

}  // namespace

ErrorCode ExpatSaxReader::parse(XmlByteSource& input, XmlSaxHandler& handler) {
  try {
    ExpatParser parser;
    if (parser.handle == nullptr) return hresult::OutOfMemory;
    Dispatcher dispatcher(handler, parser.handle);
    if (!dispatcher.startDocument()) return dispatcher.failure();
    for (;;) {
      void* buffer = XML_GetBuffer(parser.handle, static_cast<int>(kBlockSize));
      if (buffer == nullptr) return hresult::OutOfMemory;
      std::size_t got = 0;
      const ErrorCode readError = input.read(buffer, kBlockSize, got);
      if (readError != error::Success) return readError;
      // A source that claims more than it was asked for has already broken
      // its promise; the parser takes no more than its buffer holds.
      got = std::min(got, kBlockSize);
      const bool final = got == 0;
      if (XML_ParseBuffer(parser.handle, static_cast<int>(got), final ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK) {
        return dispatcher.parserFailure();
      }
      if (final) return error::Success;
    }
  } catch (const std::bad_alloc&) {
    return hresult::OutOfMemory;
  }
}

// Nothing on this system reads documents by address: the XML facility asks
// for the versioned reader for that, which this system does not have.
ErrorCode ExpatSaxReader::parseUrl(std::u16string_view, XmlSaxHandler&) {
  return hresult::NotImpl;
}

}  // namespace platform::posix
