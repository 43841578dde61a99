// Image tuning through the capture driver's tuner files: the plain setters,
// the fine-tuning texts, exposure, shutter, noise, effect and sensor mode.
#include "cam_devices.h"
#include "cmd_runner.h"
#include "tuning_files.h"

#include "maker_util.h"
#include "settings/accessors.h"
#include "sysl.h"

#include <cstdio>
#include <cstring>
#include <string>

// The joined path is a temporary that lives until the end of the full expression, so its c_str()
// stays valid for the whole call.
void tunerWrite(const char *name, int value) { generic_procfile_write((std::string(TUNER_DIR) + name).c_str(), value); }

void tunerWriteText(const char *name, const char *text)
{
    generic_procfile_write_string((std::string(TUNER_DIR) + name).c_str(), text);
}

namespace {

// The result of killall is dropped, so a setter still returns 0 when the program is not running.
void signalProgram(const char *signal, const char *program) { cmd_run_argv({"killall", signal, program}); }

// Shared by the four plain level setters. A null record writes nothing and still returns 0, so
// callers cannot tell it from a write.
int writeLevel(const char *file, const LevelSetting *r)
{
    if (r)
        tunerWrite(file, r->level);
    return 0;
}

// Builds texts such as "0 -4 run". The number and blanks take at most 14 characters, which leaves
// 49 for the mode word; snprintf cuts anything longer.
int writePost(const char *file, int value, const char *mode)
{
    char text[64];
    snprintf(text, sizeof text, "0 %d %s", value, modeWord(mode));
    tunerWriteText(file, text);
    return 0;
}

}  // namespace

extern "C" {

int Cam_setBrightness(BrightnessSetting *r) { return writeLevel("brightness", r); }
int Cam_setColorSaturation(ColorSaturationSetting *r) { return writeLevel("saturation", r); }
int Cam_setContrast(ContrastSetting *r) { return writeLevel("contrast", r); }
int Cam_setSharpness(SharpnessSetting *r) { return writeLevel("sharpness", r); }

int Cam_setFrequency(FrequencySetting *r)
{
    if (!r)
        return 0;
    // The value goes out before the signal, so a program that reads it on being signalled finds
    // the new one.
    tunerWrite("frequency", r->freq);
    signalProgram("-SIGUSR1", "autoIris");
    return 0;
}

int Cam_setEnvMode(EnvModeSetting *r)
{
    if (r)
        tunerWrite("env", r->envMode);
    return 0;
}

int Cam_setMeteringMode(MeteringMode *r)
{
    if (r)
        tunerWrite("metering", r->mode);
    return 0;
}

// Writes only the level; the record's mode is ignored here. Cam_setExposure also uses this for its
// manual mode.
int Cam_setGain(GainSetting *r)
{
    if (r)
        tunerWrite("gain_ceiling", r->level);
    return 0;
}

int Cam_setEffect(int value)
{
    tunerWrite("effect", value);
    return 0;
}
int Cam_setCCMatrix(int value)
{
    tunerWrite("ccmatrix", value);
    return 0;
}
int Cam_setLensCorrection(int value)
{
    tunerWrite("lens_correction", value);
    return 0;
}

// Packs two flags into one number: mirror is 2, flip is 1, both are 3. Any nonzero flag counts as
// set.
int Cam_setMirrorFlip(MirrorFlip *r)
{
    if (r)
        tunerWrite("mirrorflip", (r->mirrorEnabled ? 2 : 0) | (r->flipEnabled ? 1 : 0));
    return 0;
}

int Cam_setPostBrightness(int value, const char *mode) { return writePost("brightness", value, mode); }
int Cam_setPostContrast(int value, const char *mode) { return writePost("contrast", value, mode); }
int Cam_setPostColorSaturation(int value, const char *mode) { return writePost("saturation", value, mode); }
int Cam_setPostSharpness(int value, const char *mode) { return writePost("sharpness", value, mode); }

int Cam_setPostCCMatrix(int m1, int m2, int m3, int m4, int m5, int m6, const char *mode)
{
    char text[128];
    snprintf(text, sizeof text, "%d %d %d %d %d %d %d %s", 1, m1, m2, m3, m4, m5, m6, modeWord(mode));
    tunerWriteText("ccmatrix", text);
    return 0;
}

int Cam_setPostLensCorrection(int a, int b, int c, const char *mode)
{
    char text[96];
    snprintf(text, sizeof text, "%d %d %d %d %s", 1, a, b, c, modeWord(mode));
    tunerWriteText("lens_correction", text);
    return 0;
}

int Cam_setGamma(unsigned g1, unsigned g2, unsigned g3, unsigned g4, unsigned g5, unsigned g6, unsigned g7, unsigned g8,
                 unsigned g9, unsigned g10, unsigned g11, unsigned g12, unsigned g13, unsigned g14, unsigned g15)
{
    // Fifteen unsigned values of up to 10 digits and 14 blanks need 164 characters, so the text
    // always fits.
    char text[192];
    snprintf(text, sizeof text, "%u %u %u %u %u %u %u %u %u %u %u %u %u %u %u", g1, g2, g3, g4, g5, g6, g7, g8, g9, g10,
             g11, g12, g13, g14, g15);
    tunerWriteText("gamma", text);
    return 0;
}

// Each known mode has its own set of files and its own write order. The signal after the switch
// goes out for every non-null record, even when the mode matched no case and nothing was written.
int Cam_setExposure(ExposureSetting *r)
{
    if (!r)
        return 0;
    switch (r->mode) {
    case 0:
        tunerWrite("ae", 3);
        tunerWrite("vaec", 0);
        tunerWrite("gain_ceiling", 5);
        tunerWrite("shutter", 1);
        break;
    case 1:
    case 2:
        tunerWrite("ae", 1);
        tunerWrite("vaec", r->mode == 1 ? 0 : 3);
        tunerWrite("gain_ceiling", 3);
        break;
    case 4:
        tunerWrite("vaec", 0);
        if (r->AELockEnabled == 1) {
            tunerWrite("ae", 0);
        } else {
            // The gain level comes from this request, but Cam_setShutterSpeed takes the gain mode
            // from the stored exposure record. A caller that wants a new gain mode to count must
            // store the record before calling.
            Cam_setGain(&r->gain);
            ShutterSpeedSetting s{r->ShutterSpeed.enabled, r->ShutterSpeed.level};
            Cam_setShutterSpeed(&s);
        }
        break;
    default: break;
    }
    signalProgram("-SIGUSR1", "autoIris");
    return 0;
}

int Cam_setShutterSpeed(ShutterSpeedSetting *r)
{
    if (!r)
        return 0;
    // The gain mode comes from the stored exposure record (zero when unread).
    ExposureSetting stored;
    // The result of the read is not checked. A record left at zero makes gainAuto false, so "ae"
    // becomes 2 with the shutter off and 0 with it on.
    memset(&stored, 0, sizeof stored);
    rl_getExp(&stored);
    const bool gainAuto = stored.gain.mode == 1;
    if (r->enabled == 0) {
        tunerWrite("ae", gainAuto ? 1 : 2);
    } else if (r->enabled == 1) {
        tunerWrite("ae", gainAuto ? 3 : 0);
        // Only levels -2, 0 and 3 have a shutter value. For any other level "ae" has already
        // changed while "shutter" keeps its earlier value.
        switch (r->level) {
        case -2: tunerWrite("shutter", 1); break;
        case 0: tunerWrite("shutter", 2); break;
        case 3: tunerWrite("shutter", 3); break;
        default: break;
        }
    }
    return 0;
}

int Cam_setNoiseReduction(DeNoise *r)
{
    if (!r)
        return 0;
    static const struct {
        int edge, gaus;
        const char *denoise;
    } levels[] = {{4, 1, "1 202 ff"}, {2, 2, "1 202 80"}, {0, 3, "1 202 01"}};
    // This range check also guards the table index: level 1 uses row 0 and level 3 uses row 2.
    if (r->level >= 1 && r->level <= 3) {
        const auto &l = levels[r->level - 1];
        tunerWrite("edge", l.edge);
        tunerWrite("gaus", l.gaus);
        generic_procfile_write_string("/proc/fcap/fcap_dev0/denoise", l.denoise);
    }
    signalProgram("-SIGUSR1", "autoLightSensing");
    return 0;
}

int setEffectMode(EffectSetting *r)
{
    if (!r)
        return 0;
    if (r->effectMode == 1)
        Cam_setEffect(r->colorMode);
    // Checked whatever the effect mode was, so the signal can go out without an effect having been
    // written.
    if (CS_ISFileExisted("/var/ircut"))
        signalProgram("-SIGUSR2", "LightSenCtl");
    return 0;
}

// Switches the sensor between two sizes. The match is exact and case-sensitive, so "1280X800" as
// spelled in the mode table is ignored. The order matters: clients are stopped before the mode and
// channel sizes change, and started again only once both are in place.
int Cam_setMode(const char *mode)
{
    int index;
    if (mode && strcmp(mode, "1280x800") == 0)
        index = 0;
    else if (mode && strcmp(mode, "640x400") == 0)
        index = 1;
    else
        return 0;
    static const int sizes[2][2] = {{1280, 800}, {640, 400}};
    printf("[Camerautil] : Setting %s\n", mode);
    fflush(stdout);
    sysl_stopVideoClients();
    ChannelSetSetting channels;
    memset(&channels, 0, sizeof channels);
    // A failed read does not stop the switch: the mode is still written and the clients still
    // restart, and only the channel update is left out.
    const bool read = rl_getChannels(&channels) == 0;
    tunerWrite("mode", index);
    // Only the first two channels follow the sensor size. Other fields, such as quality, keep the
    // values just read.
    for (int i = 0; i < 2; i++) {
        VideoFormat &f = channels.channelList.channels[i].video.format;
        f.resolutionWidth = sizes[index][0];
        f.resolutionHeight = sizes[index][1];
        f.frameRate = 30;
    }
    // An unread record is never written back over the stored channels.
    if (read)
        rl_updateChannels(&channels);
    sysl_startVideoClients();
    return 0;
}

}  // extern "C"
