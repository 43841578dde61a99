// Aggregates, the encoder tables, the module-info shortcut and the stubs.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cam_path.h"
#include "record_engine.h"
#include "record_pattern.h"
#include "settings/accessors.h"

namespace {

class SpecialAccessorTest : public StoreTest {};

// Saves `repository` filled with the pattern, shifted by the name's length so
// repositories sharing a layout still differ.
void storePattern(const char *repository)
{
    // The buffer must be at least as large as the repository's record, since fillKeyed() writes by
    // schema offset and has no size to check against.
    std::vector<unsigned char> rec(2048, 0);
    fillKeyed(repository, rec.data(), -1);
    const DataInfo *d = nullptr;
    ASSERT_EQ(getDataInfo(repository, &d), 0);
    // Shifts the first byte of each 4-byte group. On a little-endian target an int at offset 0
    // holds 3, so under "MirrorFlip", ten letters, it becomes 13. Zero bytes are skipped, which
    // leaves uncovered bytes and cleared string tails at zero.
    for (size_t i = 0; i < d->categories[0].structSize; i += 4)
        if (rec[i])
            rec[i] = (unsigned char)(rec[i] + strlen(repository));
    // A failed ASSERT returns from this helper only; the calling test records the failure but
    // carries on with its next repository.
    ASSERT_EQ(rl_utilitybyAction(repository, rec.data(), (int)d->categories[0].structSize, 0, 1), 0) << repository;
}

// Every image repository saved with the pattern, so each part of the aggregate
// differs from its neighbours.
void storeImageSettings()
{
    for (const char *repo : {"WhiteBalanceSetting", "ExposureSetting", "BrightnessSetting", "ColorSaturationSetting",
                             "MirrorFlip", "SharpnessSetting", "ContrastSetting", "FrequencySetting", "EffectSetting",
                             "EnvModeSetting", "IRCutFilterSetting", "IRLEDSetting", "VideoOverlaySetting", "AutoIris",
                             "ShutterSpeedSetting", "GainSetting", "LightSensorSetting", "DeNoise", "MeteringMode"}) {
        storePattern(repo);
    }
}

// One section of an aggregate record: where it has to lie, and the standalone getter that supplies
// its expected bytes.
struct Part {
    const char *name;
    size_t offset, size;
    std::function<int(void *)> get;
};
template <class T>
Part part(const char *name, size_t offset, int (*fn)(T *))
{
    // The size comes from the getter's own parameter type, so a table row has only the offset to
    // state.
    return {name, offset, sizeof(T), [fn](void *p) { return fn(static_cast<T *>(p)); }};
}

// Expected bytes come from a fresh load through each part's own getter, not from the pattern, so
// aggregate and single getters are held to the same result. The getter's status is ignored: a part
// whose getter returns nonzero is still compared by the bytes it leaves.
void expectParts(const unsigned char *all, const std::vector<Part> &parts)
{
    for (const Part &p : parts) {
        std::vector<unsigned char> one(p.size, 0xEE);
        p.get(one.data());
        EXPECT_EQ(memcmp(all + p.offset, one.data(), p.size), 0) << p.name;
    }
}

TEST_F(SpecialAccessorTest, CameraSettingHoldsEachImagePartAtItsPlace)
{
    storeImageSettings();
    CameraSetting all;
    // Starting from 0xFF exposes any byte the aggregate getter fails to write; the gap check at
    // the end depends on it.
    memset(&all, 0xFF, sizeof all);
    ASSERT_EQ(rl_getCameraSetting(&all), 0);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&all);
    // The offsets are literals, so a member that moves or changes size fails here even when its
    // values load correctly.
    expectParts(bytes, {
                           part("white balance", 0, rl_getWhiteBalance),
                           part("exposure", 4, rl_getExp),
                           part("brightness", 28, rl_getBrightness),
                           part("saturation", 32, rl_getColorSaturation),
                           part("mirror", 36, rl_getMirrorFlip),
                           part("sharpness", 44, rl_getSharpness),
                           part("contrast", 48, rl_getContrast),
                           part("frequency", 52, rl_getFrequency),
                           part("effect", 56, rl_getEffect),
                           part("env mode", 88, rl_getEnvMode),
                           part("ir cut", 92, rl_getIRCutFilter),
                           part("ir led", 116, rl_getIRLED),
                           part("overlay", 140, rl_getVideoOverlay),
                           part("iris", 252, rl_getAutoIris),
                           part("shutter", 312, rl_getShutterSpeed),
                           part("gain", 320, rl_getGain),
                           part("light sensor", 328, rl_getlightSensor),
                           part("denoise", 336, rl_getDeNoise),
                           part("metering", 340, rl_getMeteringMode),
                       });
    // These 52 bytes lie between the iris part at 252 and the shutter part at 312 and belong to no
    // row above. They must be cleared, not left at 0xFF.
    for (size_t i = 260; i < 312; ++i)
        ASSERT_EQ(bytes[i], 0) << "gap byte " << i;
}

TEST_F(SpecialAccessorTest, DeviceSettingHoldsEachPartAtItsPlace)
{
    // The image repositories are shared with the camera aggregate, but the device record takes
    // only some of them and places them from offset 2280 on.
    storeImageSettings();
    for (const char *repo : {"DeviceBasicInfo", "BasicNetworkSetting", "TimeSetting", "SyslogSetting", "HTTPSetting",
                             "HTTPSSetting", "Samba", "AlarmMediaInfo", "AudioDeviceSetting", "DDNSSetting"}) {
        storePattern(repo);
    }
    // Users go in through the add call instead of the pattern, so the users part is compared with
    // a real entry in its list.
    UserSetting u = {};
    strcpy(u.username, "admin2");
    ASSERT_EQ(rl_addUser(&u), 0);

    // The record runs past 40900 bytes, so it is kept on the heap.
    auto all = std::make_unique<DeviceSetting>();
    memset(all.get(), 0xFF, sizeof *all);
    ASSERT_EQ(rl_getDeviceSetting(all.get()), 0);
    // Parts whose repositories were not stored above, such as wifi, email and gpio, are compared
    // as well: the aggregate has to give the same result for missing keys as the single getter
    // does.
    expectParts(reinterpret_cast<const unsigned char *>(all.get()),
                {
                    part("device info", 0, rl_getdevicebasicinfo),
                    part("channels", 956, rl_getChannels),
                    part("white balance", 2280, rl_getWhiteBalance),
                    part("brightness", 2284, rl_getBrightness),
                    part("saturation", 2288, rl_getColorSaturation),
                    part("mirror", 2292, rl_getMirrorFlip),
                    part("sharpness", 2300, rl_getSharpness),
                    part("contrast", 2304, rl_getContrast),
                    part("frequency", 2308, rl_getFrequency),
                    part("effect", 2312, rl_getEffect),
                    part("env mode", 2344, rl_getEnvMode),
                    part("ir cut", 2348, rl_getIRCutFilter),
                    part("ir led", 2372, rl_getIRLED),
                    part("overlay", 2396, rl_getVideoOverlay),
                    part("audio device", 2508, rl_getAudioDevice),
                    part("network", 2528, rl_getBasicNetwork),
                    part("upnp", 3232, rl_getUPnP),
                    part("ddns", 3364, rl_getDDNS),
                    part("ethernet", 4540, rl_getEthernetSetting),
                    part("wifi", 4544, rl_getWIFI),
                    part("ip filter", 5624, rl_getIPFilter),
                    part("time", 6792, rl_getTimeSetting),
                    part("syslog", 7028, rl_getSyslogSetting),
                    part("users", 7176, rl_getUsers),
                    part("http", 7860, rl_getHTTP),
                    part("https", 7868, rl_getHTTPS),
                    part("complexity", 7876, rl_getComplexitySetting),
                    part("md", 7888, rl_getMotionDetections),
                    part("event", 8672, rl_getEventPolicySetting),
                    part("samba", 39516, rl_getSambaSetting),
                    part("alarm media", 39752, rl_getAlarmMediaInfo),
                    part("ftp", 39764, rl_getFTPSetting),
                    part("email", 40396, rl_getEmailSetting),
                    part("gpio", 40804, rl_getGPIOSetting),
                    part("msnbot", 40900, rl_getMsnbot),
                });
}

TEST_F(SpecialAccessorTest, AllHTTPSavesBothRecords)
{
    // The two halves differ in both members, so a swap between the records would show. HTTPS is
    // switched off, yet its port must still be stored.
    AllHTTPSetting both = {{1, 8080}, {0, 8443}};
    EXPECT_EQ(rl_setAllHTTP(&both), 0);
    EXPECT_EQ(get("HTTPSetting.port"), "8080");
    EXPECT_EQ(get("HTTPSSetting.port"), "8443");
    EXPECT_EQ(get("HTTPSSetting.enabled"), "0");
}

TEST_F(SpecialAccessorTest, PreAlarmFlagIsReadStraightFromTheStore)
{
    EXPECT_EQ(rl_getPreAlarmEnabled(), 0) << "missing key";
    put("ModuleInfo.preAlarmEnabled", "1");
    EXPECT_EQ(rl_getPreAlarmEnabled(), 1);
}

TEST_F(SpecialAccessorTest, RecordsWithoutARepositoryClearTheCallersRecord)
{
    // Nonzero members going in show that the getter clears the record even though it returns 1; a
    // caller that ignores the status sees zeros, not its old values.
    PIRSensor pir = {7, 1};
    EXPECT_EQ(rl_getPirsensorSetting(&pir), 1);
    EXPECT_EQ(pir.sensitivity, 0);
    EXPECT_EQ(pir.enabled, 0);
    ScheduleSetSetting schedules;
    memset(&schedules, 0x33, sizeof schedules);
    EXPECT_EQ(rl_getSchedules(&schedules), 1);
    EXPECT_EQ(schedules.sList.size, 0);
}

TEST_F(SpecialAccessorTest, AudioEncoderTableUnlessTheDeviceHasItsOwn)
{
    // The call hands back a pointer to a table and its length. The count starts at -1 so that an
    // untouched output cannot pass for a result, and the ASSERT on 8 guards the indexing below.
    const AudioEncoderConfiguration *table = nullptr;
    int count = -1;
    ASSERT_EQ(getaudioEncoderInfo(&table, &count), 0);
    ASSERT_EQ(count, 8);
    struct {
        const char *codec;
        int rate, bits;
    } want[] = {{"G711", 8000, 64000}, {"G726", 8000, 16000}, {"G726", 8000, 24000},   {"G726", 8000, 32000},
                {"G726", 8000, 40000}, {"AAC", 16000, 24000}, {"AMR-NB", 8000, 12200}, {"MP3", 16000, 24000}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(table[i].codec, want[i].codec) << i;
        EXPECT_EQ(table[i].sampleRate, want[i].rate) << i;
        EXPECT_EQ(table[i].bitRate, want[i].bits) << i;
        EXPECT_EQ(table[i].enabled, 1) << i;
    }

    // With a device list present the outputs are still set, to "none".
    mkdir(camPath("/data").c_str(), 0755);
    // Opening for writing and closing at once leaves an empty file, so the file's presence alone
    // has to change the outcome.
    FILE *f = fopen(camPath("/data/audioEncoder.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // Both outputs start with plausible stale values, which must be replaced with 0 and null even
    // though the call fails.
    int fakeCount = 99;
    const AudioEncoderConfiguration *fake = table;
    EXPECT_NE(getaudioEncoderInfo(&fake, &fakeCount), 0);
    EXPECT_EQ(fakeCount, 0);
    EXPECT_EQ(fake, nullptr);
    // Left in place, the file would keep later calls under the same root on the failing path.
    remove(camPath("/data/audioEncoder.txt").c_str());
}

TEST(EncoderTables, VideoRowsRepeatPerCodec)
{
    const char *codecs[] = {"H264", "MJPEG", "MPEG4"};
    // The 42 rows are three blocks of fourteen. Row 31 has 31 / 14 = 2, so its codec is MPEG4, and
    // 31 % 14 = 3, so its other columns must equal those of row 3.
    for (int i = 0; i < 42; ++i) {
        const VideoEncoderConfiguration &row = videoEncoderConfigurationList[i];
        EXPECT_STREQ(row.codec, codecs[i / 14]) << i;
        EXPECT_EQ(row.enabled, 1) << i;
        // Each codec's block is the same fourteen rows.
        const VideoEncoderConfiguration &first = videoEncoderConfigurationList[i % 14];
        EXPECT_STREQ(row.resolution, first.resolution) << i;
        EXPECT_STREQ(row.aspectRatio, first.aspectRatio) << i;
        EXPECT_EQ(row.group, first.group) << i;
        EXPECT_EQ(row.frameRate, first.frameRate) << i;
    }
    // The loop only compares blocks with the first one, so these literals pin down some of the
    // first block's own contents.
    const VideoEncoderConfiguration *r = videoEncoderConfigurationList;
    EXPECT_STREQ(r[3].resolution, "400x304");
    EXPECT_EQ(r[3].group, 2);
    EXPECT_STREQ(r[8].aspectRatio, "16:9");
    EXPECT_STREQ(r[8].resolution, "320x176");
    EXPECT_EQ(r[12].frameRate, 30);
    EXPECT_STREQ(r[13].resolution, "320x192");
    EXPECT_STREQ(VGAList[0], "1280x800");
    EXPECT_STREQ(VGAList[5], "160x112");
}

TEST(Stubs, DoNothingAndPrintTheirNotices)
{
    // Null arguments are accepted because these calls return 0 without needing the pointer.
    EXPECT_EQ(rl_addRegion(nullptr), 0);
    EXPECT_EQ(rl_deleteRegion(nullptr), 0);
    EXPECT_EQ(rl_updateRegion(nullptr), 0);
    EXPECT_EQ(rl_ActionMethodDay(nullptr, 2), 0);
    EXPECT_EQ(rl_upgradeFirmware("fw.bin"), 0);
    // Capture starts after the first five calls, so only the import and export notices are
    // compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rl_importConfigFile("a.cfg"), 0);
    EXPECT_EQ(rl_exportConfigFile("a.cfg"), 0);
    fflush(stdout);
    // In the second notice \r is an escape, so the output holds a newline, a carriage return and
    // then "l_ADIMIN"; the first notice has a colon and a plain "r" there.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n:rl_ADIMIN import file\n\rl_ADIMIN export file\n");
}

}  // namespace
