/*
 * Turns the Main group's dump settings into a file name and writes a pin's frames there. Open
 * reads the settings before taking lock_; with no file open, Write does nothing.
 */
#include "raw_dump.h"

#include "registry_context.h"

namespace oska {

DumpSettings ReadDumpSettings()
{
    DumpSettings s;
    ContextLock lock;
    COskaMainContext *main = GetMainContext();
    if (!main)
        return s;
    s.enabled = main->GetOutputEnable() != 0;
    s.mask = static_cast<uint32_t>(main->GetOutputMask());
    int seq = main->GetOutputSeq();
    // Keeps five digits: 123456 becomes 23456, and a negative number becomes 0.
    s.sequence = seq >= 0 ? seq % 100000 : 0;
    char dir[kContextText];
    main->GetOutputDir(dir, sizeof dir);
    s.directory = dir;
    return s;
}

std::string DumpFileName(const DumpSettings &s, int pinIndex, const char *extension)
{
    // The range test comes before the shift, which is undefined for 32 or more.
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
    // An already open file is kept.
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

}  // namespace oska
