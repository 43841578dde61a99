/*
 * Decides whether a Digest or Basic login matches a stored account. For Digest, the caller keeps
 * the nonce from newNonce and hands it back to digestLogin, which picks the header apart with
 * digestField and recomputes the expected response. basicLogin decodes the name and password
 * instead. Both fetch the account through findAccount and compare with sameSecret, and no state
 * stays here between calls.
 */
#include "talkback_login.h"

#include "record_field.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace talkback {

namespace {

std::string hex(const unsigned char *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string md5Hex(const std::string &text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr) != 1)
        return "";
    return hex(md, n);
}

bool sameSecret(const std::string &a, const std::string &b)
{
    // The time taken does not show where two texts of equal length first differ; only the length
    // is compared openly.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

struct Account {
    std::string name, password;
    ~Account() { std::fill(password.begin(), password.end(), '\0'); }
};

// The stored account of that name, if any.
bool findAccount(const std::string &name, Account *out)
{
    // An empty name would otherwise match a record whose user name is empty.
    if (name.empty())
        return false;
    UserSetSetting users;
    if (rl_getUsers(&users) != RC_OK)
        return false;
    // Clamps the stored count to 0 to 10: -3 reads no record, 25 reads ten.
    const int n = std::max(0, std::min<int>(users.userList.size, 10));
    bool found = false;
    for (int i = 0; i < n && !found; i++) {
        const UserSetting &u = users.userList.users[i];
        if (field_text(u.username) == name) {
            out->name = name;
            out->password = field_text(u.password);
            found = true;
        }
    }
    OPENSSL_cleanse(&users, sizeof users);
    return found;
}

}  // namespace

std::string newNonce()
{
    unsigned char bytes[16];
    // On failure the result is "", which digestLogin refuses as a nonce.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return "";
    return hex(bytes, sizeof bytes);
}

std::string digestField(const std::string &fields, const std::string &name)
{
    size_t i = 0;
    while (i < fields.size()) {
        while (i < fields.size() && (fields[i] == ' ' || fields[i] == ',' || fields[i] == '\t'))
            i++;
        const size_t eq = fields.find('=', i);
        // Text without a further '=' ends the search as if the field were missing.
        if (eq == std::string::npos)
            return "";
        std::string key = fields.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value;
        i = eq + 1;
        while (i < fields.size() && fields[i] == ' ')
            i++;
        // A quoted value runs to the next quote, so it may hold commas: in user="a,b", nonce=c the
        // first value is a,b and the scan goes on behind its closing quote.
        if (i < fields.size() && fields[i] == '"') {
            const size_t close = fields.find('"', i + 1);
            if (close == std::string::npos)
                return "";
            value = fields.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t comma = fields.find(',', i);
            value = fields.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            i = comma == std::string::npos ? fields.size() : comma;
        }
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "";
}

bool digestLogin(const std::string &fields, const std::string &method, const std::string &uri, const std::string &realm,
                 const std::string &nonce)
{
    // The empty nonce must be refused first: before a challenge is issued the caller's nonce is
    // "", and a missing field also reads as "", so the two would compare equal.
    if (nonce.empty() || digestField(fields, "realm") != realm || !sameSecret(digestField(fields, "nonce"), nonce) ||
        digestField(fields, "uri") != uri)
        return false;
    Account account;
    if (!findAccount(digestField(fields, "username"), &account))
        return false;
    std::string ha1 = md5Hex(account.name + ":" + realm + ":" + account.password);
    // The digest form without qop: MD5 of HA1, nonce and the hash of method:uri, joined by colons.
    const std::string want = md5Hex(ha1 + ":" + nonce + ":" + md5Hex(method + ":" + uri));
    std::fill(ha1.begin(), ha1.end(), '\0');
    std::string got = digestField(fields, "response");
    // hex writes lower case, so a response in capitals must be lowered to match.
    std::transform(got.begin(), got.end(), got.begin(), [](unsigned char c) { return std::tolower(c); });
    return !want.empty() && sameSecret(got, want);
}

bool basicLogin(const std::string &credentials)
{
    std::string text = credentials;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    // Base64 comes in groups of four characters, each giving three bytes; 512 characters thus
    // decode to at most 384.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 512)
        return false;
    std::vector<unsigned char> plain(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(plain.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding's bytes too.
    size_t len = static_cast<size_t>(n);
    // "YTo=" decodes to three counted bytes; its one '=' takes that down to two, "a:".
    for (size_t k = text.size(); k > 0 && text[k - 1] == '=' && len > 0; k--)
        len--;
    std::string pair(reinterpret_cast<char *>(plain.data()), len);
    OPENSSL_cleanse(plain.data(), plain.size());
    // Splits at the first colon, so a password may contain more: "u:a:b" is user u with password
    // a:b.
    const size_t colon = pair.find(':');
    bool ok = false;
    if (colon != std::string::npos) {
        Account account;
        ok = findAccount(pair.substr(0, colon), &account) && sameSecret(pair.substr(colon + 1), account.password);
    }
    OPENSSL_cleanse(&pair[0], pair.size());
    return ok;
}

}  // namespace talkback
