// Fine tuning at once from an image-quality record or at boot from the boot
// loader's environment, and the colour conversion both use.
#include "cam_devices.h"
#include "tuning_files.h"

#include "maker_util.h"
#include "param_records.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// n(x): truncation toward zero, then up by one when more than half remains,
// so positive halves go down and negative values are only truncated.
int roundHalfDown(float x)
{
    int t = static_cast<int>(x);
    return t + 0.5f < x ? t + 1 : t;
}

// The four parts of the tuning, in the order they are applied.  Each gets
// its text (NUL-terminated); values that do not parse count as 0.
void applyBasic(const char *text, const char *mode)
{
    int v[4] = {0, 0, 0, 0};
    sscanf(text, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
    Cam_setPostBrightness(v[0], mode);
    Cam_setPostContrast(v[1], mode);
    Cam_setPostColorSaturation(v[2], mode);
    Cam_setPostSharpness(v[3], mode);
}

void applyShading(const char *text, const char *mode)
{
    int v[3] = {0, 0, 0};
    sscanf(text, "%d,%d,%d", &v[0], &v[1], &v[2]);
    Cam_setPostLensCorrection(v[0], v[1], v[2], mode);
}

void applyColor(const char *text, const char *mode)
{
    int c[3] = {0, 0, 0}, m[6];
    sscanf(text, "%d,%d,%d", &c[0], &c[1], &c[2]);
    Convert(c[0], c[1], c[2], &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    Cam_setPostCCMatrix(m[0], m[1], m[2], m[3], m[4], m[5], mode);
}

void applyGamma(const char *text, const char *)
{
    unsigned g[15] = {0};
    sscanf(text, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7],
           &g[8], &g[9], &g[10], &g[11], &g[12], &g[13], &g[14]);
    Cam_setGamma(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14]);
}

struct TuningPart {
    size_t offset, size;       // the text's field in the record
    const char *bootVariable;  // the same text in the boot loader's environment
    void (*apply)(const char *text, const char *mode);
};

const TuningPart kParts[] = {
    {offsetof(ImageQualitySetting, basic), sizeof(ImageQualitySetting::basic), "BL_Basic", applyBasic},
    {offsetof(ImageQualitySetting, shadding), sizeof(ImageQualitySetting::shadding), "BL_Shadding", applyShading},
    {offsetof(ImageQualitySetting, color), sizeof(ImageQualitySetting::color), "BL_Color", applyColor},
    {offsetof(ImageQualitySetting, gamma), sizeof(ImageQualitySetting::gamma), "BL_Gamma", applyGamma},
};

}  // namespace

extern "C" {

int Convert(int red, int green, int blue, int *m1, int *m2, int *m3, int *m4, int *m5, int *m6)
{
    const float R = static_cast<float>(red), G = static_cast<float>(green), B = static_cast<float>(blue);
    const float x1 = -0.25f * R + 0.5f * G - B;
    const float x2 = 0.5f * R - G - B;
    const float x3 = -0.25f * R + 0.5f * G + 2 * B;
    const float x4 = 2 * R + G - 0.25f * B;
    const float x5 = -R - 2 * G + B;
    const float x6 = G - R - 0.25f * B;
    *m1 = -roundHalfDown(x6);
    *m2 = -roundHalfDown(x5);
    *m3 = roundHalfDown(x4);
    *m4 = roundHalfDown(x3);
    *m5 = -roundHalfDown(x2);
    *m6 = -roundHalfDown(x1);
    return 0;
}

void Cam_setImageQuality(ImageQualitySetting *r)
{
    if (!r)
        return;
    const char *record = reinterpret_cast<const char *>(r);
    for (const TuningPart &p : kParts) {
        // Only what lies within the field: a text without its NUL ends there.
        std::string text(record + p.offset, strnlen(record + p.offset, p.size));
        if (!text.empty())
            p.apply(text.c_str(), "run");
    }
}

int Cam_PostFineTuning(void)
{
    for (const TuningPart &p : kParts) {
        std::string command = std::string("fw_printenv ") + p.bootVariable;
        char line[512];
        if (generic_get_string2(command.c_str(), line, sizeof line) != 0)
            continue;
        // The line is NAME=value; any other line leaves that part alone.
        std::string head = std::string(p.bootVariable) + "=";
        if (strncmp(line, head.c_str(), head.size()) != 0)
            continue;
        p.apply(line + head.size(), nullptr);
    }
    return 0;
}

}  // extern "C"
