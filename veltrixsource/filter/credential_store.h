// Passwords kept out of the host's saved graph: protected with DPAPI for the
// current user and stored under the filter's registry key, one value per camera
// and user name.
#pragma once
#include <string>

namespace oska {

// Empty password removes the stored one. false when it could not be stored.
bool StorePassword(const std::string &host, const std::string &user, const std::string &password);
// false when none is stored or it cannot be decrypted.
bool LoadPassword(const std::string &host, const std::string &user, std::string *password);

} // namespace oska
