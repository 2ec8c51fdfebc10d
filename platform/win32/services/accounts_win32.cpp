// The Accounts port on the local security authority. Account names arrive
// in the OEM code page, as a console installer passes them, and are looked
// up in UTF-16 so that no name is bent by a second conversion.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "win32_api.h"

#include <ntsecapi.h>

namespace platform {
namespace {

using win32::lastError;

// The first lookup offers room for any security id (they are at most 68
// bytes) and a long domain name; the system asks for more if it needs it.
constexpr DWORD kFirstSidBytes = 1000;
constexpr DWORD kFirstDomainChars = 100;
// A lookup that keeps asking for more is given up rather than followed.
constexpr int kLookupRounds = 4;
constexpr DWORD kMaxSidBytes = 64 * 1024;
constexpr DWORD kMaxDomainChars = 32 * 1024;

ErrorCode fromStatus(NTSTATUS status) { return static_cast<ErrorCode>(::LsaNtStatusToWinError(status)); }

class Win32Policy final : public AccountPolicy {
 public:
  explicit Win32Policy(LSA_HANDLE h) : handle(h) {}
  ~Win32Policy() override { ::LsaClose(handle); }
  Win32Policy(const Win32Policy&) = delete;
  Win32Policy& operator=(const Win32Policy&) = delete;
  LSA_HANDLE handle;
};

bool oemToWide(std::string_view text, std::wstring* out) {
  out->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  out->assign(static_cast<std::size_t>(needed), L'\0');
  return ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, out->data(), needed) == needed;
}

class Win32Accounts final : public Accounts {
 public:
  ErrorCode openPolicy(std::uint32_t access, std::unique_ptr<AccountPolicy>& out) override {
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE h = nullptr;
    const NTSTATUS status = ::LsaOpenPolicy(nullptr, &attributes, access, &h);
    if (status != 0) return fromStatus(status);
    out = std::make_unique<Win32Policy>(h);
    return error::Success;
  }

  ErrorCode lookupAccount(std::string_view name, AccountSid* sid) override {
    std::wstring wide;
    if (!oemToWide(name, &wide)) return lastError();
    if (wide.find(L'\0') != std::wstring::npos) return error::InvalidParameter;
    DWORD sidBytes = kFirstSidBytes;
    DWORD domainChars = kFirstDomainChars;
    for (int round = 0; round < kLookupRounds; ++round) {
      std::vector<std::uint8_t> sidBuffer(sidBytes);
      std::wstring domain(domainChars, L'\0');
      SID_NAME_USE use{};
      if (::LookupAccountNameW(nullptr, wide.c_str(), sidBuffer.data(), &sidBytes, domain.data(),
                               &domainChars, &use)) {
        const DWORD length = ::GetLengthSid(sidBuffer.data());
        sidBuffer.resize(std::min<std::size_t>(length, sidBuffer.size()));
        sid->bytes = std::move(sidBuffer);
        return error::Success;
      }
      const ErrorCode rc = lastError();
      if (rc != error::InsufficientBuffer) return rc;
      if (sidBytes > kMaxSidBytes || domainChars > kMaxDomainChars) return error::NotEnoughMemory;
      // The sizes now hold what the system asked for; never less than before.
      sidBytes = std::max<DWORD>(sidBytes, static_cast<DWORD>(sidBuffer.size()));
      domainChars = std::max<DWORD>(domainChars, static_cast<DWORD>(domain.size()));
    }
    return error::InsufficientBuffer;
  }

  ErrorCode addAccountRight(AccountPolicy& policy, const AccountSid& sid,
                            std::string_view right) override {
    if (sid.bytes.empty()) return error::InvalidParameter;
    // Rights are plain ASCII names.
    std::wstring name(right.begin(), right.end());
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    LSA_UNICODE_STRING text{.Length = bytes, .MaximumLength = bytes, .Buffer = name.data()};
    // A security id is eight bytes and four per sub-authority (their count
    // is its second byte); one that claims more than it holds is refused.
    std::vector<std::uint8_t> copy(sid.bytes);
    if (copy.size() < 8 || 8u + 4u * copy[1] > copy.size() || !::IsValidSid(copy.data())) {
      return error::InvalidParameter;
    }
    const NTSTATUS status =
        ::LsaAddAccountRights(static_cast<Win32Policy&>(policy).handle, copy.data(), &text, 1);
    return status == 0 ? error::Success : fromStatus(status);
  }
};

}  // namespace

std::unique_ptr<Accounts> createNativeAccounts() { return std::make_unique<Win32Accounts>(); }

}  // namespace platform
