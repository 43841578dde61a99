// The capture driver's tuner files under /proc/fcap.  The driver has no
// request numbers for them: each is a file the program opens, writes one
// text to and closes.  Every write is parsed as the driver reads it, logged
// (file, text, values, or the refusal), and the accepted values are kept in
// /tmp/sim/tuner/<file> under the camera root, shared by every process; the
// capture driver's pictures follow them (sim_apply_tuning).
//
// Texts accepted, our reading of the driver: a plain integer on every file;
// on brightness, contrast, saturation and sharpness also "0 VALUE WORD"; on
// ccmatrix "1 M1..M6 WORD"; on lens_correction "1 A B C WORD"; on gamma
// fifteen values 0..255; on mirrorflip 0..3; on denoise "1 202 HEX".
// Anything else is refused with EINVAL and changes nothing.
#include "sim_device.h"
#include "sim_log.h"
#include "sim_real.h"

#include "board_state.h"
#include "cam_path.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum Form { PLAIN, LEVEL, MATRIX, LENS, GAMMA, MIRRORFLIP, DENOISE };

struct TunerFile {
    SimDevice dev;
    const char *name;
    Form form;
};

// Words of the text; false when it holds nothing but blanks.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool toInt(const std::string &w, long *v, int base = 10)
{
    char *end;
    errno = 0;
    *v = strtol(w.c_str(), &end, base);
    return !w.empty() && !*end && !errno && *v >= -2147483647L - 1 && *v <= 2147483647L;
}

// The values the driver takes from the text, or false for a refusal.
bool parse(Form form, const std::string &text, std::vector<long> &values)
{
    std::vector<std::string> w = words(text);
    long v;
    auto ints = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; i++) {
            if (i >= w.size() || !toInt(w[i], &v))
                return false;
            values.push_back(v);
        }
        return true;
    };
    if (w.size() == 1 && form != GAMMA && form != DENOISE)
        return ints(0, 1) && (form != MIRRORFLIP || (values[0] >= 0 && values[0] <= 3));
    switch (form) {
    case LEVEL: return w.size() == 3 && w[0] == "0" && ints(1, 1);
    case MATRIX: return w.size() == 8 && w[0] == "1" && ints(1, 6);
    case LENS: return w.size() == 5 && w[0] == "1" && ints(1, 3);
    case GAMMA:
        if (w.size() != 15 || !ints(0, 15))
            return false;
        return std::all_of(values.begin(), values.end(), [](long g) { return g >= 0 && g <= 255; });
    case DENOISE:
        if (w.size() != 3 || w[0] != "1" || w[1] != "202" || !toInt(w[2], &v, 16) || v < 0 || v > 255)
            return false;
        values.push_back(v);
        return true;
    default: return false;
    }
}

std::string stateDir() { return camPath("/tmp/sim/tuner"); }

void store(const char *name, const std::vector<long> &values)
{
    std::string dir = stateDir();
    mkdir(camPath("/tmp/sim").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string text;
    for (long v : values)
        text += (text.empty() ? "" : " ") + std::to_string(v);
    text += "\n";
    std::string path = dir + "/" + name, aside = path + "." + std::to_string(getpid()) + ".new";
    int fd = sim_real_open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    bool ok = sim_real_write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    sim_real_close(fd);
    if (!ok || rename(aside.c_str(), path.c_str()) != 0)
        unlink(aside.c_str());
}

// The first value kept for a file, or `fallback` when none is.
long stored(const char *name, long fallback)
{
    int fd = sim_real_open((stateDir() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return fallback;
    char text[64];
    ssize_t n = sim_real_read(fd, text, sizeof text - 1);
    sim_real_close(fd);
    if (n <= 0)
        return fallback;
    text[n] = '\0';
    return strtol(text, nullptr, 10);
}

int tunerOpen(const SimDevice *, int flags, void **)
{
    return sim_real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
}

int tunerIoctl(SimOpen *, unsigned long, void *)
{
    errno = ENOTTY;
    return -1;
}

ssize_t tunerWrite(SimOpen *o, const void *buf, size_t n);

#define TUNER(name, form)                                                                           \
    {                                                                                               \
        {"/proc/fcap/tuner/" name, tunerOpen, tunerIoctl, nullptr, nullptr, tunerWrite}, name, form \
    }
const TunerFile kFiles[] = {
    TUNER("brightness", LEVEL),
    TUNER("saturation", LEVEL),
    TUNER("contrast", LEVEL),
    TUNER("sharpness", LEVEL),
    TUNER("mirrorflip", MIRRORFLIP),
    TUNER("frequency", PLAIN),
    TUNER("effect", PLAIN),
    TUNER("env", PLAIN),
    TUNER("ccmatrix", MATRIX),
    TUNER("lens_correction", LENS),
    TUNER("gamma", GAMMA),
    TUNER("metering", PLAIN),
    TUNER("ae", PLAIN),
    TUNER("vaec", PLAIN),
    TUNER("gain_ceiling", PLAIN),
    TUNER("shutter", PLAIN),
    TUNER("edge", PLAIN),
    TUNER("gaus", PLAIN),
    TUNER("mode", PLAIN),
    {{"/proc/fcap/fcap_dev0/denoise", tunerOpen, tunerIoctl, nullptr, nullptr, tunerWrite}, "denoise", DENOISE},
};
#undef TUNER

ssize_t tunerWrite(SimOpen *o, const void *buf, size_t n)
{
    const TunerFile *file = reinterpret_cast<const TunerFile *>(o->dev);
    std::string text(static_cast<const char *>(buf), n);
    SimLogLine line(o->dev->path, "write");
    line.text("file", file->name).text("text", text.c_str());
    std::vector<long> values;
    if (!parse(file->form, text, values)) {
        line.field("refused", 1).done(-1, EINVAL);
        errno = EINVAL;
        return -1;
    }
    std::string shown;
    for (long v : values)
        shown += (shown.empty() ? "" : " ") + std::to_string(v);
    line.text("values", shown.c_str());
    store(file->name, values);
    line.done(static_cast<int>(n), 0);
    return static_cast<ssize_t>(n);
}

const SimDevice *const *tunerTable()
{
    static const SimDevice *rows[sizeof kFiles / sizeof kFiles[0] + 1];
    for (size_t i = 0; i < sizeof kFiles / sizeof kFiles[0]; i++)
        rows[i] = &kFiles[i].dev;
    return rows;
}

uint8_t clamp(long v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void mirrorPlane(uint8_t *p, int w, int h, bool mirror, bool flip)
{
    if (mirror)
        for (int row = 0; row < h; row++)
            std::reverse(p + static_cast<size_t>(row) * w, p + static_cast<size_t>(row + 1) * w);
    if (flip)
        for (int row = 0; row < h / 2; row++)
            std::swap_ranges(p + static_cast<size_t>(row) * w, p + static_cast<size_t>(row + 1) * w,
                             p + static_cast<size_t>(h - 1 - row) * w);
}

}  // namespace

const SimDevice *const *sim_tuner_files() { return tunerTable(); }

void sim_apply_tuning(uint8_t *picture, int w, int h, int palette)
{
    int chromaH;
    if (palette == VIDEO_PALETTE_YUV420P || palette == VIDEO_PALETTE_YUV420)
        chromaH = h / 2;
    else if (palette == VIDEO_PALETTE_YUV422P || palette == VIDEO_PALETTE_YUV422)
        chromaH = h;
    else
        return;
    const long brightness = stored("brightness", 0), contrast = stored("contrast", 0),
               saturation = stored("saturation", 0), mirrorflip = stored("mirrorflip", 0);
    unsigned cut = 1;
    const bool grey = sim_board_i2c_peek(0xa8, 2, &cut) == 0 && cut == 0;  // IR-cut filter off: night
    const size_t lumaBytes = static_cast<size_t>(w) * h, chromaBytes = static_cast<size_t>(w / 2) * chromaH;
    if (brightness || contrast)
        for (size_t i = 0; i < lumaBytes; i++)
            picture[i] = clamp(128 + (picture[i] - 128) * (10 + contrast) / 10 + brightness * 8);
    uint8_t *chroma = picture + lumaBytes;
    if (grey)
        memset(chroma, 128, 2 * chromaBytes);
    else if (saturation)
        for (size_t i = 0; i < 2 * chromaBytes; i++)
            chroma[i] = clamp(128 + (chroma[i] - 128) * (10 + saturation) / 10);
    const bool mirror = mirrorflip & 2, flip = mirrorflip & 1;
    if (mirror || flip) {
        mirrorPlane(picture, w, h, mirror, flip);
        mirrorPlane(chroma, w / 2, chromaH, mirror, flip);
        mirrorPlane(chroma + chromaBytes, w / 2, chromaH, mirror, flip);
    }
}
