/*
 * Builds stream descriptions and turns table indexes into sizes, sample rates and channel counts.
 * Create fixes a description's kind from its stream index and leaves the format fields at their
 * defaults. The lookups share one pattern: check kind and index first, then write either the table
 * entry or zero, so the outputs are set on failure too.
 */
#include "media_description.h"

#include <new>

namespace oska {

namespace {

struct Size {
    int width, height;
};

const Size kH264Sizes[11] = {{1920, 1080}, {1280, 720}, {640, 480}, {704, 576}, {704, 480}, {704, 288},
                             {704, 240},   {352, 576},  {352, 480}, {352, 288}, {352, 240}};
const Size kMjpegSizes[11] = {{720, 480}, {640, 576}, {640, 288}, {352, 576}, {352, 480}, {352, 288},
                              {352, 240}, {320, 240}, {720, 576}, {704, 576}, {704, 480}};
const int kSampleRates[7] = {48000, 24000, 12000, 32000, 16000, 8000, 44100};
const int kChannelCounts[3] = {0, 0, 2};

template <typename T, size_t N>
bool InTable(const T (&)[N], int index)
{
    return index >= 0 && static_cast<size_t>(index) < N;
}

bool IsAudioKind(int kind) { return kind == 2 || kind == 3; }

}  // namespace

COskaMedia *COskaMedia::Create(int streamIndex)
{
    if (streamIndex < 0 || streamIndex > 4)
        return nullptr;
    auto *m = new (std::nothrow) COskaMedia;
    if (!m)
        return nullptr;
    m->streamIndex = static_cast<uint8_t>(streamIndex);
    m->kind = streamIndex == 2 || streamIndex == 3 ? kAudio : kVideo;
    return m;
}

bool LookupVideoSize(int kind, int index, int *width, int *height)
{
    const Size *table = kind == 0 || kind == 4 ? kH264Sizes : kind == 1 ? kMjpegSizes : nullptr;
    // One bound check serves both size tables because each has 11 entries; the two lengths must
    // stay equal.
    bool ok = table && InTable(kH264Sizes, index);
    *width = ok ? table[index].width : 0;
    *height = ok ? table[index].height : 0;
    return ok;
}

bool LookupSampleRate(int kind, int index, int *rate)
{
    bool ok = IsAudioKind(kind) && InTable(kSampleRates, index);
    *rate = ok ? kSampleRates[index] : 0;
    return ok;
}

bool LookupChannelCount(int kind, int index, int *channels)
{
    // Indexes 0 and 1 are in the table, so they answer true with 0 channels.
    bool ok = IsAudioKind(kind) && InTable(kChannelCounts, index);
    *channels = ok ? kChannelCounts[index] : 0;
    return ok;
}

}  // namespace oska
