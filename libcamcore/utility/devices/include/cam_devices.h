/* libcamcore's camera device utilities: image tuning through the capture
 * driver's tuner files, the auto-iris controller, the IR-cut filter, the IR
 * and white LEDs, and the MJPEG-over-HTTP streamers.
 *
 * Every driver file and program path is a camera path, resolved through
 * cam_path().  Outside programs run through the command runner as argument
 * vectors.  A null record or mode word is accepted: nothing is written. */
#ifndef CAM_DEVICES_H
#define CAM_DEVICES_H

#include "settings/records.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ImageQualitySetting;

/* ---- image tuning ---- */
int Cam_setBrightness(BrightnessSetting *r);
int Cam_setColorSaturation(ColorSaturationSetting *r);
int Cam_setContrast(ContrastSetting *r);
int Cam_setSharpness(SharpnessSetting *r);
int Cam_setFrequency(FrequencySetting *r);
int Cam_setEnvMode(EnvModeSetting *r);
int Cam_setMeteringMode(MeteringMode *r);
int Cam_setGain(GainSetting *r);
int Cam_setEffect(int value);
int Cam_setCCMatrix(int value);
int Cam_setLensCorrection(int value);
int Cam_setMirrorFlip(MirrorFlip *r);

/* Fine tuning; the mode word ends the text ("(null)" when none is given). */
int Cam_setPostBrightness(int value, const char *mode);
int Cam_setPostContrast(int value, const char *mode);
int Cam_setPostColorSaturation(int value, const char *mode);
int Cam_setPostSharpness(int value, const char *mode);
int Cam_setPostCCMatrix(int m1, int m2, int m3, int m4, int m5, int m6, const char *mode);
int Cam_setPostLensCorrection(int a, int b, int c, const char *mode);
int Cam_setGamma(unsigned g1, unsigned g2, unsigned g3, unsigned g4, unsigned g5, unsigned g6, unsigned g7, unsigned g8,
                 unsigned g9, unsigned g10, unsigned g11, unsigned g12, unsigned g13, unsigned g14, unsigned g15);

int Cam_setExposure(ExposureSetting *r);
int Cam_setShutterSpeed(ShutterSpeedSetting *r);
int Cam_setNoiseReduction(DeNoise *r);
int setEffectMode(EffectSetting *r);
int Cam_setMode(const char *mode);
int Convert(int red, int green, int blue, int *m1, int *m2, int *m3, int *m4, int *m5, int *m6);
void Cam_setImageQuality(struct ImageQualitySetting *r);
int Cam_PostFineTuning(void);
int getLightSensorCurrentLevel(LightSensorSetting *r);
int StartOsdCtrl(void);
int StopOsdCtrl(void);
int Cam_setPrivacy(void);
int Cam_setVideoOverlay(void *r);
int Cam_setMonitorOutput(void *r);
int Cam_setWhiteBalance(void *r);

/* The sensor's modes by id (nothing here reads them). */
struct ModeDataRow {
    char name[32];
    int32_t id;
};
extern struct ModeDataRow _ModeData[17];
extern const char *sensor_mode_name[17];

/* ---- auto-iris, IR cut, IR LED, white LED ---- */
int detectHWAutoIrisControl(void);
void AutoIris_init(void);
int AutoIris_deinit(void);
void startAutoIris(void);
int Cam_AutoIrisSetting(AutoIris *r);
int detectAutoIris(int pid);
int AutoIrisCalibration(void);
int SensorSettingForIRCut(int mode);
int setIRCut(int on);
void setIRLED(int on);
int Cam_IRCUTSetting(void *r);
int Cam_IRLEDSetting(void *r);

/* White-LED brightness register values by step 0..10. */
extern int32_t brightness_tb[11];
/* The light command of setLightLED. */
struct LightCommand {
    int32_t mode;    /* 1 switch, 3 timed */
    int32_t level;   /* 0..109 */
    int32_t offForm; /* 0 or 2: how a timed command ends */
    int32_t seconds; /* >= 0 */
};
/* -1 (and no command) for a level outside 0..109 or a step outside 0..10. */
int LEDTurn_ON(int level);
void LEDTurn_OFF(int form);
/* The record's second int32 is the brightness step. */
int LightLEDCtl(const void *record);
int setLightLED(struct LightCommand *cmd);

/* ---- MJPEG-over-HTTP streamers ---- */
void mjpg_over_http_start(int all, int pass, int extra);
int mjpg_over_http_stop(void);
void create_mjpg_over_http_file(const char *path, int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8,
                                int v9, int v10);
int mjpg_over_http_file_read(const char *path, int *v1, int *v2, int *v3, int *v4, int *v5, int *v6, int *v7, int *v8,
                             int *v9, int *v10);
void mjpg_over_http_stopbyindex(int channel);

#ifdef __cplusplus
}
#endif

#endif
