// A pin's raw dump: the bytes of every frame the pin delivers, appended to a numbered
// file, when the Main settings group asks for it ("OutputEnable", bit <pin index> of
// "OutputMask", the first directory of "OutputDir", file number "OutputSeq").
#pragma once
#include "basefilter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace oska {

struct DumpSettings {
    bool enabled = false;
    uint32_t mask = 0;
    int sequence = 0;
    std::string directory;  // the first entry of the directory list
};

// The Main group's dump values as the filter loaded them.
DumpSettings ReadDumpSettings();

// "<dir>\<seq, 5 digits>.<ext>"; empty when the dump is off for this pin.
std::string DumpFileName(const DumpSettings &s, int pinIndex, const char *extension);

class RawDump {
public:
    ~RawDump() { Close(); }
    // Opens the pin's dump file when the settings ask for it.
    void Open(int pinIndex, const char *extension);
    void Write(const uint8_t *data, size_t size);
    void Close();

private:
    dsb::CCritSec lock_;  // the worker writes while the graph's thread closes
    FILE *file_ = nullptr;
};

}  // namespace oska
