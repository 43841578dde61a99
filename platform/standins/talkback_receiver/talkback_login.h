// Logins of the talk-back receiver, checked against the camera's accounts
// (the user records of the settings store, read at each check so that a
// changed password holds at once).  No account is built in: with no user
// record every login is refused.  Passwords are never logged or copied out.
#pragma once

#include <string>

namespace talkback {

// The digest challenge of one control connection: a fresh random nonce.
std::string newNonce();

// The value of an "Authorization: Digest ..." header (the part after
// "Digest"), checked for the method and URI given, against the realm and
// the nonce issued on this connection.  True for a stored account's response.
bool digestLogin(const std::string &fields, const std::string &method, const std::string &uri, const std::string &realm,
                 const std::string &nonce);

// The value of an "Authorization: Basic ..." header (the base64 part).
bool basicLogin(const std::string &credentials);

// The named field of a digest header's comma-separated list (quoted or not);
// "" when missing.
std::string digestField(const std::string &fields, const std::string &name);

}  // namespace talkback
