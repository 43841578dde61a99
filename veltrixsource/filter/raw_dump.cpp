/*
 * Reads the raw-stream dump settings from the current user's registry, builds a file path from
 * them and writes a pin's data to that file. RawDump's Open reads the settings again on each call,
 * so a changed value counts from the next Open that finds no file open. Open, Write and Close
 * share one handle under one lock, and a Write with no file open does nothing.
 */
#include "raw_dump.h"

#include <windows.h>

namespace oska {

namespace {

const char kMainKey[] = "Software\\Veltrix\\VeltrixSource\\Main";

bool ReadInt(HKEY key, const char *name, DWORD *out)
{
    DWORD size = sizeof *out, type = 0;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(out), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

} // namespace

DumpSettings ReadDumpSettings()
{
    DumpSettings s;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMainKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return s;
    DWORD v = 0;
    if (ReadInt(key, "OutputEnable", &v))
        s.enabled = v != 0;
    if (ReadInt(key, "OutputMask", &v))
        s.mask = v;
    // The remainder keeps the number within the five digits of the file name: 123456 becomes
    // 23456.
    if (ReadInt(key, "OutputSeq", &v))
        s.sequence = static_cast<int>(v % 100000);
    // The query may fill 256 of the 257 bytes, so a value stored without its terminator still ends
    // in a zero. A longer value fails the query and leaves the directory unset.
    char dirs[257] = {};
    DWORD size = sizeof dirs - 1, type = 0;
    if (RegQueryValueExA(key, "OutputDir", nullptr, &type, reinterpret_cast<BYTE *>(dirs), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::string list(dirs);
        s.directory = list.substr(0, list.find(';'));
    }
    RegCloseKey(key);
    return s;
}

std::string DumpFileName(const DumpSettings &s, int pinIndex, const char *extension)
{
    if (!s.enabled || pinIndex < 0 || pinIndex > 31 || !(s.mask & (1u << pinIndex)) || s.directory.empty())
        return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "%05d.", s.sequence);
    return s.directory + "\\" + name + extension;
}

void RawDump::Open(int pinIndex, const char *extension)
{
    std::string path = DumpFileName(ReadDumpSettings(), pinIndex, extension);
    dsb::CAutoLock lock(&lock_);
    if (file_ || path.empty())
        return;
    file_ = std::fopen(path.c_str(), "wb");
}

void RawDump::Write(const uint8_t *data, size_t size)
{
    dsb::CAutoLock lock(&lock_);
    if (file_ && size)
        std::fwrite(data, 1, size, file_);
}

void RawDump::Close()
{
    dsb::CAutoLock lock(&lock_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

} // namespace oska
