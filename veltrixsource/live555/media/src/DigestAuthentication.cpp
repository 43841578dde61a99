/*
 * Keeps the realm, nonce, user name and password for RTSP or HTTP Digest authentication and
 * computes the response to a challenge. The object owns private copies of all four strings.
 * Setters release the old pair before copying the new one, so their arguments must not point into
 * the object's own strings. A response can be computed once a nonce has been set, and each one is
 * handed back through reclaimDigestResponse().
 */
#include "DigestAuthentication.hh"
#include "our_md5.h"
#include "strDup.hh"
#include <string.h>
#include <string>

Authenticator::Authenticator()
    : fRealm(NULL), fNonce(NULL), fUsername(NULL), fPassword(NULL), fPasswordIsMD5(False) {}

// Delegating to the default constructor sets the pointers to null first, because the assignment
// begins by releasing them.
Authenticator::Authenticator(Authenticator const& orig) : Authenticator() { *this = orig; }

Authenticator& Authenticator::operator=(Authenticator const& rightSide) {
  // Without this test a self-assignment would free the strings it is about to copy.
  if (&rightSide != this) {
    reset();
    assignRealmAndNonce(rightSide.fRealm, rightSide.fNonce);
    assignUsernameAndPassword(rightSide.fUsername, rightSide.fPassword, rightSide.fPasswordIsMD5);
  }
  return *this;
}

Authenticator::~Authenticator() { reset(); }

void Authenticator::reset() {
  resetRealmAndNonce();
  resetUsernameAndPassword();
}

void Authenticator::setRealmAndNonce(char const* realm, char const* nonce) {
  resetRealmAndNonce();
  assignRealmAndNonce(realm, nonce);
}

void Authenticator::setUsernameAndPassword(char const* username, char const* password,
                                           Boolean passwordIsMD5) {
  resetUsernameAndPassword();
  assignUsernameAndPassword(username, password, passwordIsMD5);
}

static void wipeAndDelete(char*& s) {
  if (s != NULL) {
    memset(s, 0, strlen(s));   // passwords do not linger in freed memory
    delete[] s;
    s = NULL;
  }
}

void Authenticator::resetRealmAndNonce() {
  delete[] fRealm;
  fRealm = NULL;
  delete[] fNonce;
  fNonce = NULL;
}

void Authenticator::resetUsernameAndPassword() {
  delete[] fUsername;
  fUsername = NULL;
  wipeAndDelete(fPassword);
  fPasswordIsMD5 = False;
}

void Authenticator::assignRealmAndNonce(char const* realm, char const* nonce) {
  fRealm = strDup(realm);
  fNonce = strDup(nonce);
}

void Authenticator::assignUsernameAndPassword(char const* username, char const* password,
                                              Boolean passwordIsMD5) {
  fUsername = strDup(username);
  fPassword = strDup(password);
  fPasswordIsMD5 = passwordIsMD5;
}

static std::string md5Hex(std::string const& text) {
  // Room for 32 hex digits and the NUL.
  char buf[33];
  our_MD5Data((unsigned char const*)text.data(), (unsigned)text.size(), buf);
  return buf;
}

// The response is MD5(HA1:nonce:HA2), with HA1 = MD5(username:realm:password) and HA2 =
// MD5(cmd:url). cmd and url must match the request being sent, or the server computes a different
// value. Null without a nonce, since there is no challenge to answer.
char const* Authenticator::computeDigestResponse(char const* cmd, char const* url) const {
  if (fNonce == NULL || cmd == NULL || url == NULL) return NULL;
  // A password flagged as MD5 already is HA1 in hex, so user name and realm do not enter the
  // calculation here.
  std::string ha1 = fPasswordIsMD5
                        ? std::string(fPassword ? fPassword : "")
                        : md5Hex(std::string(fUsername ? fUsername : "") + ":" +
                                 (fRealm ? fRealm : "") + ":" + (fPassword ? fPassword : ""));
  std::string ha2 = md5Hex(std::string(cmd) + ":" + url);
  std::string response = md5Hex(ha1 + ":" + fNonce + ":" + ha2);
  return strDup(response.c_str());
}

void Authenticator::reclaimDigestResponse(char const* responseStr) const {
  delete[](char*) responseStr;
}
