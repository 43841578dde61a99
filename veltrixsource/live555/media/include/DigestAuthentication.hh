#pragma once
#include "Boolean.hh"

// Credentials and the server's challenge for RTSP/HTTP authentication.
// A realm with a null nonce means Basic; with a nonce, Digest (RFC 2069 form).
class Authenticator {
public:
  Authenticator();
  Authenticator(Authenticator const& orig);
  Authenticator& operator=(Authenticator const& rightSide);
  virtual ~Authenticator();

  void reset();
  void setRealmAndNonce(char const* realm, char const* nonce);
  void setUsernameAndPassword(char const* username, char const* password,
                              Boolean passwordIsMD5 = False);
  char const* realm() const { return fRealm; }
  char const* nonce() const { return fNonce; }
  char const* username() const { return fUsername; }
  char const* password() const { return fPassword; }

  // md5hex(md5hex(user:realm:password) ":" nonce ":" md5hex(cmd ":" url)),
  // where a password marked as MD5 is already the first hash.
  char const* computeDigestResponse(char const* cmd, char const* url) const;
  void reclaimDigestResponse(char const* responseStr) const;

private:
  void resetRealmAndNonce();
  void resetUsernameAndPassword();
  void assignRealmAndNonce(char const* realm, char const* nonce);
  void assignUsernameAndPassword(char const* username, char const* password, Boolean passwordIsMD5);
  char* fRealm;
  char* fNonce;
  char* fUsername;
  char* fPassword;
  Boolean fPasswordIsMD5;
};
