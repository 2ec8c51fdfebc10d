// The port's SAX reader over the system's ISAXXMLReader: the byte source
// goes in as an IStream, and the reader's content and error events come
// back to the port's handler. Nothing thrown on our side may cross into the
// component: every callback turns a failure into the HRESULT it answers,
// and the parse's outcome is told from what the callbacks saw as much as
// from what the reader returned (a reader reports a failed read or an
// exhausted allocation in codes of its own choosing).
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "xml_adapters_win32.h"

namespace platform::win32 {

// ---- the stream

StreamAdapter* StreamAdapter::create(XmlByteSource* source) {
  return new (std::nothrow) StreamAdapter(source);
}

HRESULT streamFailure(ErrorCode code) {
  const auto value = static_cast<HRESULT>(code);
  if (FAILED(value)) return value;
  return HRESULT_FROM_WIN32(code);
}

HRESULT StreamAdapter::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, kIUnknown) || IsEqualIID(iid, kIStream)) {
    *out = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG StreamAdapter::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }

ULONG StreamAdapter::Release() {
  const LONG left = ::InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT StreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (source_ == nullptr) return E_FAIL;
  if (sourceFailure_ != 0) return streamFailure(sourceFailure_);
  std::size_t got = 0;
  ErrorCode result = 0;
  try {
    result = source_->read(buffer, count, got);
  } catch (const std::bad_alloc&) {
    result = hresult::OutOfMemory;
  } catch (...) {
    result = hresult::Fail;
  }
  if (result != error::Success) {
    sourceFailure_ = result;
    return streamFailure(result);
  }
  // A source that claims more than it was asked for would have the reader
  // look past its buffer.
  if (got > count) {
    sourceFailure_ = error::InvalidData;
    return streamFailure(sourceFailure_);
  }
  if (read != nullptr) *read = static_cast<ULONG>(got);
  return got != 0 ? S_OK : S_FALSE;
}

HRESULT StreamAdapter::Write(const void*, ULONG, ULONG*) { return E_FAIL; }
HRESULT StreamAdapter::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_FAIL; }
HRESULT StreamAdapter::SetSize(ULARGE_INTEGER) { return E_FAIL; }
HRESULT StreamAdapter::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_FAIL;
}
HRESULT StreamAdapter::Commit(DWORD) { return E_FAIL; }
HRESULT StreamAdapter::Revert() { return E_FAIL; }
HRESULT StreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_FAIL; }
HRESULT StreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_FAIL; }
HRESULT StreamAdapter::Stat(STATSTG*, DWORD) { return E_FAIL; }
HRESULT StreamAdapter::Clone(IStream** copy) {
  if (copy != nullptr) *copy = nullptr;
  return E_FAIL;
}

namespace {

// ---- the handlers

std::u16string_view counted(const wchar_t* text, int length) {
  return length > 0 ? u16(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

// Both handlers in one object, passing every event to the port's handler.
// The reader keeps references to it for as long as it likes; the port's
// handler is only borrowed for one parse, so it is let go when the parse
// ends, and any later event is refused.
// Destroyed only by its own Release (see StreamAdapter).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SaxBridge final : public ISAXContentHandler, public ISAXErrorHandler {
 public:
  static SaxBridge* create(XmlSaxHandler& handler) {
    return new (std::nothrow) SaxBridge(handler);
  }

  void detach() { handler_ = nullptr; }
  bool ranOutOfMemory() const { return outOfMemory_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, kIUnknown) || IsEqualIID(iid, kISaxContentHandler)) {
      *out = static_cast<ISAXContentHandler*>(this);
    } else if (IsEqualIID(iid, kISaxErrorHandler)) {
      *out = static_cast<ISAXErrorHandler*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // ISAXContentHandler
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override {
    return forward([](XmlSaxHandler& h) { return h.startDocument(); });
  }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength,
                                               const wchar_t* uri, int uriLength) override {
    return forward([&](XmlSaxHandler& h) {
      return h.startPrefixMapping(counted(prefix, prefixLength), counted(uri, uriLength));
    });
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength, const wchar_t* local,
                                         int localLength, const wchar_t* qualified,
                                         int qualifiedLength,
                                         ISAXAttributes* attributes) override {
    return forward([&](XmlSaxHandler& h) {
      std::vector<XmlSaxAttribute> list;
      if (attributes != nullptr && !readAttributes(*attributes, list)) return false;
      return h.startElement(counted(uri, uriLength), counted(local, localLength),
                            counted(qualified, qualifiedLength), list);
    });
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength, const wchar_t* local,
                                       int localLength, const wchar_t* qualified,
                                       int qualifiedLength) override {
    return forward([&](XmlSaxHandler& h) {
      return h.endElement(counted(uri, uriLength), counted(local, localLength),
                          counted(qualified, qualifiedLength));
    });
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override {
    return forward([&](XmlSaxHandler& h) { return h.characters(counted(text, length)); });
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*,
                                                  int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  // ISAXErrorHandler: told to the port's handler; the reader decides
  // whether the parse goes on.
  HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const wchar_t* message,
                                  HRESULT) override {
    return problem(XmlSaxHandler::Problem::Error, locator, message);
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const wchar_t* message,
                                       HRESULT) override {
    return problem(XmlSaxHandler::Problem::FatalError, locator, message);
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* locator, const wchar_t* message,
                                             HRESULT) override {
    return problem(XmlSaxHandler::Problem::Warning, locator, message);
  }

 private:
  explicit SaxBridge(XmlSaxHandler& handler) : handler_(&handler) {}
  ~SaxBridge() = default;

  // A refused event fails the parse with E_FAIL; memory running out in the
  // handler fails it too, and the parse's outcome says so.
  template <typename Event>
  HRESULT forward(Event&& event) {
    if (handler_ == nullptr) return E_FAIL;
    try {
      return event(*handler_) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  HRESULT problem(XmlSaxHandler::Problem kind, ISAXLocator* locator, const wchar_t* message) {
    int line = 0;
    int column = 0;
    if (locator != nullptr) {
      if (FAILED(locator->getLineNumber(&line))) line = 0;
      if (FAILED(locator->getColumnNumber(&column))) column = 0;
    }
    const std::u16string_view text =
        message != nullptr ? u16(message, std::wcslen(message)) : std::u16string_view();
    const HRESULT told = forward([&](XmlSaxHandler& h) {
      h.problem(kind, line, column, text);
      return true;
    });
    // Only a lost report stops the parse; the problem itself is the
    // reader's to judge.
    return told == E_OUTOFMEMORY ? told : S_OK;
  }

  static bool readAttributes(ISAXAttributes& attributes, std::vector<XmlSaxAttribute>& list) {
    int length = 0;
    if (FAILED(attributes.getLength(&length))) return false;
    if (length <= 0) return true;
    list.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
      const wchar_t* uri = nullptr;
      const wchar_t* local = nullptr;
      const wchar_t* qualified = nullptr;
      const wchar_t* value = nullptr;
      int uriLength = 0;
      int localLength = 0;
      int qualifiedLength = 0;
      int valueLength = 0;
      if (FAILED(attributes.getURI(i, &uri, &uriLength)) ||
          FAILED(attributes.getLocalName(i, &local, &localLength)) ||
          FAILED(attributes.getQName(i, &qualified, &qualifiedLength)) ||
          FAILED(attributes.getValue(i, &value, &valueLength))) {
        return false;
      }
      list.push_back({counted(uri, uriLength), counted(local, localLength),
                      counted(qualified, qualifiedLength), counted(value, valueLength)});
    }
    return true;
  }

  XmlSaxHandler* handler_;
  LONG references_ = 1;
  bool outOfMemory_ = false;
};
#pragma GCC diagnostic pop

// ---- the reader

class Win32SaxReader final : public XmlSaxReader {
 public:
  explicit Win32SaxReader(ComPtr<ISAXXMLReader> reader) : reader_(std::move(reader)) {}

  ErrorCode parse(XmlByteSource& input, XmlSaxHandler& handler) override {
    ComPtr<StreamAdapter> stream(StreamAdapter::create(&input));
    if (!stream) return hresult::OutOfMemory;
    UniqueVariant source;
    source.holdUnknown(static_cast<IStream*>(stream.get()));
    return run(handler, stream.get(), [&] { return reader_->parse(*source.get()); });
  }

  ErrorCode parseUrl(std::u16string_view url, XmlSaxHandler& handler) override {
    std::wstring address;
    try {
      address.assign(url.begin(), url.end());
    } catch (const std::bad_alloc&) {
      return hresult::OutOfMemory;
    }
    return run(handler, nullptr, [&] { return reader_->parseURL(address.c_str()); });
  }

 private:
  template <typename Parse>
  ErrorCode run(XmlSaxHandler& handler, const StreamAdapter* stream, Parse&& parse) {
    ComPtr<SaxBridge> bridge(SaxBridge::create(handler));
    if (!bridge) return hresult::OutOfMemory;
    HRESULT result = reader_->putContentHandler(bridge.get());
    if (SUCCEEDED(result)) result = reader_->putErrorHandler(bridge.get());
    if (SUCCEEDED(result)) result = parse();
    // The reader may hold on to the handlers until it is destroyed or used
    // again; the port's handler must not be reached after this call.
    reader_->putContentHandler(nullptr);
    reader_->putErrorHandler(nullptr);
    bridge->detach();

    if (stream != nullptr && stream->sourceFailure() != 0) return stream->sourceFailure();
    if (bridge->ranOutOfMemory()) return hresult::OutOfMemory;
    if (result == S_OK) return error::Success;
    return static_cast<ErrorCode>(result);
  }

  ComPtr<ISAXXMLReader> reader_;
};

}  // namespace

std::unique_ptr<XmlSaxReader> makeSaxReader(ComPtr<ISAXXMLReader> reader) {
  return std::unique_ptr<XmlSaxReader>(new (std::nothrow) Win32SaxReader(std::move(reader)));
}

}  // namespace platform::win32
