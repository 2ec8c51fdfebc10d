/*
 * Account fake: it logs each openPolicy access mask and each looked-up name, and each call can be
 * made to fail with a set error. Names are matched against known_ after lowering. The lowered
 * name's bytes serve as the SID, and rights are stored in sets keyed by that SID text. FakePolicy
 * keeps openPolicies_ equal to the number of live policy objects.
 */
#include "platform/testing/fake_accounts.h"

#include <cctype>

namespace platform::testing {

struct FakePolicy final : AccountPolicy {
  // The count goes up on construction and down on destruction, so a test can check every policy
  // was released. The FakeAccounts object must outlive the policies it hands out.
  explicit FakePolicy(FakeAccounts* accounts) : owner(accounts) { ++owner->openPolicies_; }
  ~FakePolicy() override { --owner->openPolicies_; }
  FakeAccounts* owner;
};

std::string FakeAccounts::lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ErrorCode FakeAccounts::openPolicy(std::uint32_t access, std::unique_ptr<AccountPolicy>& out) {
  // The access mask is logged before the failure check, so failed calls are logged too.
  policiesOpened.push_back(access);
  if (failOpenPolicy) return *failOpenPolicy;
  out = std::make_unique<FakePolicy>(this);
  return error::Success;
}

ErrorCode FakeAccounts::lookupAccount(std::string_view name, AccountSid* sid) {
  lookups.emplace_back(name);
  if (failLookup) return *failLookup;
  const std::string key = lower(name);
  if (known_.count(key) == 0) return error::NoneMapped;
  // Because the SID is the lowered name, "Bob" and "bob" get the same SID, and addAccountRight
  // files their rights under one key.
  sid->bytes.assign(key.begin(), key.end());
  return error::Success;
}

ErrorCode FakeAccounts::addAccountRight(AccountPolicy&, const AccountSid& sid,
                                        std::string_view right) {
  if (failAddRight) return *failAddRight;
  rights[std::string(sid.bytes.begin(), sid.bytes.end())].insert(std::string(right));
  return error::Success;
}

}  // namespace platform::testing
