// Accounts: look an account up by name and grant it a right, in the model of
// the local security authority (a policy handle, the account's security id,
// rights by name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

namespace policy {
inline constexpr std::uint32_t CreateAccount = 0x0010;
inline constexpr std::uint32_t LookupNames = 0x0800;
}  // namespace policy

// The right to run as a service.
inline constexpr std::string_view kServiceLogonRight = "SeServiceLogonRight";

// An account's security id, as the system writes it.
struct AccountSid {
  std::vector<std::uint8_t> bytes;
};

// An open policy (LsaOpenPolicy); destroying it closes it (LsaClose).
class AccountPolicy {
 public:
  virtual ~AccountPolicy() = default;
};

class Accounts {
 public:
  virtual ~Accounts() = default;

  // The local policy with `access` (policy:: rights).
  virtual ErrorCode openPolicy(std::uint32_t access, std::unique_ptr<AccountPolicy>& out) = 0;
  // The account's security id (LookupAccountName on the local system, with
  // buffers as large as the system asks for); error::NoneMapped when there is
  // no such account. On Windows the name is in the OEM code page, as a
  // console installer hands it over.
  virtual ErrorCode lookupAccount(std::string_view name, AccountSid* sid) = 0;
  // Adds `right` to the account (LsaAddAccountRights).
  virtual ErrorCode addAccountRight(AccountPolicy& policy, const AccountSid& sid,
                                    std::string_view right) = 0;
};

// The operating system's accounts (the services backend library).
std::unique_ptr<Accounts> createNativeAccounts();

}  // namespace platform
