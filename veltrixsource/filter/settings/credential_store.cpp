/*
 * Encrypts secrets with DPAPI and keeps them either as registry values under HKEY_CURRENT_USER or
 * as hexadecimal text handed back to the caller. Both routes share Protect and Unprotect, so they
 * differ just in where the blob lives. Functions report failure through their bool result, and the
 * output string is filled only once decryption or encryption has succeeded.
 */
#include "credential_store.h"
#include "context_values.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace oska {

namespace {

const wchar_t kKey[] = L"Software\\Veltrix\\VeltrixSource\\Credentials";

std::wstring ValueName(const std::string &host, const std::string &user)
{
    // Name and widening together form the lookup key, so changing either would orphan passwords
    // already stored.
    std::string name = user + "@" + host;
    std::wstring wide(name.size(), L'\0');
    // Each byte becomes one wide character, without UTF-8 decoding. The unsigned cast stops sign
    // extension: byte E9 becomes 00E9, not FFE9.
    for (size_t i = 0; i < name.size(); ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    return wide;
}

bool Protect(const std::string &secret, std::vector<BYTE> *blob)
{
    DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE *>(const_cast<char *>(secret.data()))};
    DATA_BLOB out{};
    // With UI forbidden the call fails instead of prompting. On success DPAPI allocates the
    // output, which must go back through LocalFree.
    if (!CryptProtectData(&in, L"VeltrixSource", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    blob->assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
}

bool Unprotect(std::vector<BYTE> &blob, std::string *secret)
{
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (blob.empty() || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    secret->assign(reinterpret_cast<char *>(out.pbData), out.cbData);
    // The plaintext is wiped before its buffer returns to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace

bool ProtectToHex(const std::string &secret, std::string *hex)
{
    std::vector<BYTE> blob;
    if (!Protect(secret, &blob))
        return false;
    static const char digits[] = "0123456789ABCDEF";
    hex->clear();
    hex->reserve(blob.size() * 2);
    // High nibble first: byte B0 becomes "B0".
    for (BYTE b : blob) {
        *hex += digits[b >> 4];
        *hex += digits[b & 15];
    }
    return true;
}

bool UnprotectHex(const std::string &hex, std::string *secret)
{
    std::vector<uint8_t> blob;
    if (!HexBytes(hex, &blob))
        return false;
    return Unprotect(blob, secret);
}

bool StorePassword(const std::string &host, const std::string &user, const std::string &password)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    std::wstring name = ValueName(host, user);
    bool ok = false;
    // Removing a password that was never stored counts as success.
    if (password.empty()) {
        LONG rc = RegDeleteValueW(key, name.c_str());
        ok = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    } else {
        std::vector<BYTE> blob;
        if (Protect(password, &blob))
            ok = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) ==
                 ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

bool LoadPassword(const std::string &host, const std::string &user, std::string *password)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::wstring name = ValueName(host, user);
    DWORD type = 0, size = 0;
    bool ok = false;
    // The first query has no buffer and yields type and size; the second fetches the data, and the
    // blob is trimmed to the size it reports.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size > 0) {
        std::vector<BYTE> blob(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, blob.data(), &size) == ERROR_SUCCESS) {
            blob.resize(size);
            ok = Unprotect(blob, password);
        }
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace oska
