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

// A secret protected for the current user, as hexadecimal text (two digits a byte).
// false when it cannot be protected.
bool ProtectToHex(const std::string &secret, std::string *hex);
// false when the text is not such a protected secret of this user.
bool UnprotectHex(const std::string &hex, std::string *secret);

}  // namespace oska
