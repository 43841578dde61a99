#include "credential_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

namespace oska {

namespace {

const wchar_t kKey[] = L"Software\\Veltrix\\VeltrixSource\\Credentials";

std::wstring ValueName(const std::string &host, const std::string &user)
{
    std::string name = user + "@" + host;
    std::wstring wide(name.size(), L'\0');
    for (size_t i = 0; i < name.size(); ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    return wide;
}

} // namespace

bool StorePassword(const std::string &host, const std::string &user, const std::string &password)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    std::wstring name = ValueName(host, user);
    bool ok = false;
    if (password.empty()) {
        LONG rc = RegDeleteValueW(key, name.c_str());
        ok = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    } else {
        DATA_BLOB in{static_cast<DWORD>(password.size()), reinterpret_cast<BYTE *>(const_cast<char *>(password.data()))};
        DATA_BLOB out{};
        if (CryptProtectData(&in, L"VeltrixSource", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            ok = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
            LocalFree(out.pbData);
        }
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
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size > 0) {
        std::vector<BYTE> blob(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, blob.data(), &size) == ERROR_SUCCESS) {
            DATA_BLOB in{size, blob.data()};
            DATA_BLOB out{};
            if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
                password->assign(reinterpret_cast<char *>(out.pbData), out.cbData);
                SecureZeroMemory(out.pbData, out.cbData);
                LocalFree(out.pbData);
                ok = true;
            }
        }
    }
    RegCloseKey(key);
    return ok;
}

} // namespace oska
