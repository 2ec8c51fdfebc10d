// Accounts the test names, rights granted in memory, failures injected per
// call.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace platform::testing {

class FakeAccounts : public Accounts {
 public:
  // Names as the lookup takes them ("HOST\user" or "user"); compared without
  // regard to case.
  void addAccount(const std::string& name) { known_.insert(lower(name)); }
  // Rights granted so far, by account name in lower case.
  std::map<std::string, std::set<std::string>> rights;
  // Every name looked up, and every policy opened (its access).
  std::vector<std::string> lookups;
  std::vector<std::uint32_t> policiesOpened;
  int openPolicies() const { return openPolicies_; }

  std::optional<ErrorCode> failOpenPolicy;
  std::optional<ErrorCode> failLookup;
  std::optional<ErrorCode> failAddRight;

  ErrorCode openPolicy(std::uint32_t access, std::unique_ptr<AccountPolicy>& out) override;
  ErrorCode lookupAccount(std::string_view name, AccountSid* sid) override;
  ErrorCode addAccountRight(AccountPolicy& policy, const AccountSid& sid,
                            std::string_view right) override;

 private:
  static std::string lower(std::string_view text);
  std::set<std::string> known_;
  int openPolicies_ = 0;
  friend struct FakePolicy;
};

}  // namespace platform::testing
