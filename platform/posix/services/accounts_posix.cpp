// The Accounts port on a POSIX system: an account is a user of the password
// database. Running a service as a user needs no right beyond the user's
// existence, so granting one only checks that the user is there.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace platform {
namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  return text.substr(0, text.find('.'));
}

class PosixPolicy final : public AccountPolicy {};

class PosixAccounts final : public Accounts {
 public:
  ErrorCode openPolicy(std::uint32_t, std::unique_ptr<AccountPolicy>& out) override {
    out = std::make_unique<PosixPolicy>();
    return error::Success;
  }

  ErrorCode lookupAccount(std::string_view name, AccountSid* sid) override {
    // "COMPUTER\user" is a user of this computer; no other domain is known here.
    if (const std::size_t cut = name.find('\\'); cut != std::string_view::npos) {
      const std::string_view domain = name.substr(0, cut);
      if (domain != "." && !equalNoCase(domain, hostName())) return error::NoneMapped;
      name.remove_prefix(cut + 1);
    }
    if (name.empty()) return error::NoneMapped;
    const std::string user(name);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
      return error::NoneMapped;
    }
    const std::string uid = std::to_string(found->pw_uid);
    sid->bytes.assign(uid.begin(), uid.end());
    return error::Success;
  }

  ErrorCode addAccountRight(AccountPolicy&, const AccountSid&, std::string_view) override {
    return error::Success;
  }
};

}  // namespace

std::unique_ptr<Accounts> createNativeAccounts() { return std::make_unique<PosixAccounts>(); }

}  // namespace platform
