// Owners for what the component object model hands out (interface
// pointers, BSTR texts, VARIANTs), and the identifiers of the XML
// components that MinGW's uuid library does not define.
#pragma once

#ifndef VARDO_WIN32_COM
#define VARDO_WIN32_COM
#endif
#include "win32_api.h"

#include <string_view>
#include <utility>

namespace platform::win32 {

// The components speak UTF-16 through wchar_t; the port through char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::u16string_view u16(const wchar_t* text, std::size_t length) {
  if (text == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(text), length};
}

// One reference to a COM object, released when the owner goes.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(Interface* adopted) : pointer_(adopted) {}
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  // For a call that hands out a new reference through its last argument.
  Interface** put() {
    reset();
    return &pointer_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  Interface* pointer_ = nullptr;
};

class UniqueBstr {
 public:
  UniqueBstr() = default;
  ~UniqueBstr() { ::SysFreeString(text_); }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;

  BSTR* put() {
    ::SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  // The whole text, NULs included: a BSTR carries its length.
  std::u16string_view view() const { return u16(text_, ::SysStringLen(text_)); }

 private:
  BSTR text_ = nullptr;
};

class UniqueVariant {
 public:
  UniqueVariant() { ::VariantInit(&value_); }
  ~UniqueVariant() { ::VariantClear(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;

  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }
  // Holds its own reference to `object`, given up again when cleared.
  void holdUnknown(IUnknown* object) {
    ::VariantClear(&value_);
    object->AddRef();
    value_.vt = VT_UNKNOWN;
    value_.punkVal = object;
  }

 private:
  VARIANT value_;
};

// Identifiers the components are reached by. MinGW's uuid library lacks the
// SAX interfaces and these classes, so they are spelled out here.
inline constexpr CLSID kSaxXmlReader40Class = {
    0x7c6e29bc, 0x8b8b, 0x4c3d, {0x85, 0x9e, 0xaf, 0x6c, 0xd1, 0x58, 0xbe, 0x0f}};
inline constexpr CLSID kDomDocument40Class = {
    0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
// The reader of whatever version the system carries.
inline constexpr CLSID kSaxXmlReaderClass = {
    0x079aa557, 0x4a18, 0x424a, {0x8e, 0xee, 0xe3, 0x9f, 0x0a, 0x8d, 0x41, 0xb9}};

inline constexpr IID kISaxXmlReader = {
    0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
inline constexpr IID kISaxContentHandler = {
    0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
inline constexpr IID kISaxErrorHandler = {
    0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};
inline constexpr IID kIXmlDomDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID kIXmlDomNode = {
    0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID kIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIStream = {
    0x0000000c, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace platform::win32
