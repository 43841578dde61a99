// The saved-graph settings record as IPersistStream::Load reads it, through
// the portable checked setters it applies each group with. Load itself (the
// COM stream, the filter object) is Windows-only; the layout is read here
// the same way: a 24-byte version stamp, then the fields in the record's
// order (64-byte texts each followed by a 32-bit length, 32-bit numbers, the
// frame rate as a float). A short field ends the record, as a failed read
// ends Load, with the groups before it applied; a refused value is skipped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "connection_settings.h"

namespace {

struct Reader {
    uint8_t const *at;
    size_t left;
    template <typename T>
    bool read(T *out)
    {
        if (left < sizeof *out)
            return false;
        memcpy(out, at, sizeof *out);
        at += sizeof *out;
        left -= sizeof *out;
        return true;
    }
};

struct Text64 {
    char text[64];
};

void checkText(oska::TextField const &f)
{
    if (f.length < 0 || f.length >= oska::kTextField || memchr(f.text, '\0', sizeof f.text) == nullptr ||
        strlen(f.text) > (size_t)f.length)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    oska::ConnectionSettings s;
    Reader r{data, size};
    char stamp[24];
    if (!r.read(&stamp))
        return 0;
    Text64 text;
    int32_t len = 0, value = 0, second = 0;
    float fps = 0;
    do {
        if (!r.read(&text) || !r.read(&len))
            break;
        s.userName.Set(text.text, len);
        if (!r.read(&text) || !r.read(&len))
            break;
        if (len > 0)
            s.password.Set(text.text, len);
        if (!r.read(&text) || !r.read(&len))
            break;
        s.fileName.Set(text.text, len);
        if (!r.read(&value))
            break;
        s.SetProtocol(value);
        if (!r.read(&text) || !r.read(&len))
            break;
        s.host.Set(text.text, len);
        if (!r.read(&value))
            break;
        if (value >= 0 && value <= 65535)
            s.port = value;
        if (!r.read(&value))
            break;
        s.SetVideoCodec((unsigned)value);
        if (!r.read(&value))
            break;
        s.SetAudioCodec((unsigned)value);
        if (!r.read(&value) || !r.read(&second))
            break;
        s.SetVideoSize(value, second);
        if (!r.read(&value))
            break;
        s.SetSampleRateIndex((unsigned)value);
        if (!r.read(&value))
            break;
        s.SetChannels(value);
        if (!r.read(&fps))
            break;
        s.SetFrameRate(fps);
    } while (false);
    // Whatever the record held, the settings stay within their rules.
    for (oska::TextField const *f : {&s.userName, &s.password, &s.host, &s.fileName})
        checkText(*f);
    if (oska::SampleRateForIndex(s.sampleRateIndex) == 0 || s.port < 0 || s.port > 65535 ||
        !(s.frameRate > 0.0f && s.frameRate <= 30.0f))
        abort();
    return 0;
}
