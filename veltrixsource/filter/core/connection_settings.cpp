#include "connection_settings.h"

#include <cstring>

namespace oska {

bool TextField::Set(const char *value, int len)
{
    if (len < 0 || len >= kTextField || (!value && len > 0))
        return false;
    // Copy exactly `len` bytes and terminate: the caller's buffer need not carry a
    // terminator at [len].
    std::memset(text, 0, sizeof(text));
    if (len > 0)
        std::memcpy(text, value, static_cast<size_t>(len));
    length = len;
    return true;
}

bool ConnectionSettings::SetProtocol(int value)
{
    if (value < 1 || value > 6)
        return false;
    protocol = value;
    return true;
}

bool ConnectionSettings::SetVideoCodec(unsigned value)
{
    if (value > 3)
        return false;
    videoCodec = value;
    return true;
}

bool ConnectionSettings::SetAudioCodec(unsigned value)
{
    if (value > 5)
        return false;
    audioCodec = value;
    return true;
}

bool ConnectionSettings::SetSampleRateIndex(unsigned value)
{
    if (value < 1 || value > 9)
        return false;
    sampleRateIndex = value;
    return true;
}

bool ConnectionSettings::SetFrameRate(float value)
{
    if (!(value > 0.0f && value <= 30.0f))
        return false;
    frameRate = value;
    return true;
}

bool ConnectionSettings::SetChannels(int value)
{
    // More than 15 channels would not fit the AAC configuration's 4-bit field.
    if (value < 1 || value > 8)
        return false;
    channels = value;
    return true;
}

bool ConnectionSettings::SetVideoSize(int w, int h)
{
    // Bounded so width x height x 3 stays far inside the buffer sizes it feeds.
    if (w < 16 || w > 4096 || h < 16 || h > 4096)
        return false;
    width = w;
    height = h;
    return true;
}

int SampleRateForIndex(unsigned index)
{
    static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return index >= 1 && index <= 9 ? rates[index - 1] : 0;
}

}  // namespace oska
