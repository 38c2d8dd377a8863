// Server side of Basic and Digest (MD5) authentication.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Config.h"

namespace camsim {

std::string Md5Hex(const std::string& data);

class Authenticator {
public:
    Authenticator(AuthScheme scheme, std::string realm) : scheme_(scheme), realm_(std::move(realm)) {}

    // Checks the Authorization header of a request against the accounts; on
    // success `user` names the account. `method` and `uri` are those of the
    // request line (Digest signs them).
    bool Check(const std::string& header, const std::string& method, const std::string& uri,
               const std::vector<std::pair<std::string, std::string>>& accounts, std::string& user);

    // The WWW-Authenticate value of a 401 answer.
    std::string Challenge();

private:
    AuthScheme scheme_;
    std::string realm_;
    std::mutex lock_;
    std::set<std::string> nonces_;
};

}  // namespace camsim
