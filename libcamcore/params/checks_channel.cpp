// Check of one video channel against the model's capabilities.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "check_rules.h"
#include "maker_util.h"
#include "param_checks.h"
#include "result_codes.h"

using params::outside;
using params::stored_text;

namespace {

// Resolutions the sensor offers unless it booted in another mode.
const char kDefaultResolutions[] = "1280x800,640x400,320x192";
const char kBootResolutionFile[] = "/tmp/boot_resolution.txt";

// Empty items are kept: "a,,b" gives three entries and an empty string gives one. Positions
// therefore stay true to the text, which reviseISVresolution relies on when it pairs two lists.
std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

std::string allowed_resolutions()
{
    std::string list = stored_text("ModuleInfo.RESOLUTION");
    std::string second = stored_text("ModuleInfo.RESOLUTION2");
    // The comma is added only with a second list, so that no empty item trails the first.
    if (!second.empty())
        list += "," + second;
    return list;
}

// The frame-rate list of a codec, by the size of the picture; nullptr for
// a codec without one.
const char *frame_rate_key(const char *codec, long long pixels)
{
    // The limit itself is not small: 1280x800 is exactly 1024000 and takes the full-size list,
    // while 640x400 is 256000 and takes the V list.
    bool small = pixels < 1024000;
    if (strcmp(codec, "H264") == 0)
        return small ? "ModuleInfo.VH264FPS" : "ModuleInfo.H264FPS";
    if (strcmp(codec, "MJPEG") == 0)
        return small ? "ModuleInfo.VMJPEGFPS" : "ModuleInfo.MJPEGFPS";
    if (strcmp(codec, "MPEG4") == 0)
        return small ? "ModuleInfo.VMPEG4FPS" : "ModuleInfo.MPEG4FPS";
    return nullptr;
}

// constantBitrate picks which value is checked: 0 checks quality, 1 checks the bitrate but only
// for H264 and MPEG4. MJPEG with constantBitrate 1 thus ends at 1006, as does any other flag
// value.
int rate_check(const VideoFormat &f)
{
    if (strcmp(f.codecType, "MIMIC") == 0)
        return 0;
    if (f.constantBitrate == 0)
        return outside(f.quality, 0, 100) ? 1008 : 0;
    bool bitrate_codec = strcmp(f.codecType, "H264") == 0 || strcmp(f.codecType, "MPEG4") == 0;
    if (f.constantBitrate == 1 && bitrate_codec)
        return validateValue(stored_text("ModuleInfo.BitRate").c_str(), f.bitrateInKbps) ? 1007 : 0;
    return 1006;
}

}  // namespace

extern "C" {

// Returns 1 only when width and height were replaced; every 0 leaves them as they were.
int reviseISVresolution(int32_t *width, int32_t *height)
{
    char booted[512];
    if (generic_procfile_get(kBootResolutionFile, booted, sizeof booted) != 0)
        return 0;
    if (strcmp(booted, kDefaultResolutions) == 0)
        return 0;
    std::vector<std::string> fixed = split(kDefaultResolutions), actual = split(booted);
    // Entries are matched by position, so lists of different length cannot be paired.
    if (fixed.size() != actual.size())
        return 0;
    char wanted[32];
    snprintf(wanted, sizeof wanted, "%dx%d", *width, *height);
    for (size_t i = 0; i < fixed.size(); i++) {
        if (fixed[i] != wanted)
            continue;
        int w, h;
        // Parsed into locals first, so a malformed entry leaves the caller's size untouched. If
        // the second booted entry were 640x360, a request for 640x400 would become 640x360.
        if (sscanf(actual[i].c_str(), "%dx%d", &w, &h) != 2)
            return 0;
        *width = w;
        *height = h;
        printf("width=[%d]height=[%d]\n", w, h);
        return 1;
    }
    return 0;
}

int pl_updateChannel_check(int, ChannelSetting *c, int)
{
    if (c->enabled == 0)
        return RC_OK;
    VideoFormat &f = c->video.format;
    FAIL_TEXT(f.codecType, validateVideoCodecType(stored_text("ModuleInfo.videoCodec").c_str(), f.codecType), 1005);
    std::string resolutions = allowed_resolutions();
    // Rewrites the caller's record in place, and must run before the resolution rule and the pixel
    // count, which both use the revised size.
    reviseISVresolution(&f.resolutionWidth, &f.resolutionHeight);
    FAIL_IF(validateResolution(resolutions.c_str(), f.resolutionHeight, f.resolutionWidth), 1032);
    // Widened before multiplying, so large dimensions cannot overflow an int.
    long long pixels = static_cast<long long>(f.resolutionWidth) * f.resolutionHeight;
    if (const char *key = frame_rate_key(f.codecType, pixels))
        FAIL_IF(validateValue(stored_text(key).c_str(), f.frameRate), 1011);
    return rate_check(f);
}

}  // extern "C"
