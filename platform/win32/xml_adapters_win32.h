// The COM side of the XML components port: a stream object over the port's
// byte source, and the port's reader and document over the system's SAX
// reader and DOM document.
#pragma once

#include <memory>

#include "com_win32.h"
#include "platform/xml_components.h"

namespace platform::win32 {

// COM interfaces have no virtual destructor: an object is only ever
// destroyed by its own Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// An IStream that reads an XmlByteSource, for a component to parse. The
// components only ever read; everything else is refused. Reference-counted
// as COM wants: it starts with the creator's reference and deletes itself
// when the last one goes.
class StreamAdapter final : public IStream {
 public:
  // Null for `source` gives a stream that fails every read. Null when memory
  // ran out.
  static StreamAdapter* create(XmlByteSource* source);

  // The source's own code when one of its reads failed (then the parse
  // failed for that reason), else 0.
  ErrorCode sourceFailure() const { return sourceFailure_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                       DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                         DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

 private:
  explicit StreamAdapter(XmlByteSource* source) : source_(source) {}
  ~StreamAdapter() = default;

  XmlByteSource* source_;
  LONG references_ = 1;
  ErrorCode sourceFailure_ = 0;
};

#pragma GCC diagnostic pop

// A source's failure code as the HRESULT a stream answers: a Win32 code
// becomes its HRESULT form, a failure HRESULT stays as it is.
HRESULT streamFailure(ErrorCode code);

// Own the reference they are given.
std::unique_ptr<XmlSaxReader> makeSaxReader(ComPtr<ISAXXMLReader> reader);
std::unique_ptr<XmlDomDocument> makeDomDocument(ComPtr<IXMLDOMDocument> document);

}  // namespace platform::win32
