// The parameter layer against the stand-in daemons: exactly one request
// with the right command and record for a change, none for an unchanged
// value or a failed check.
#include "check_cases.h"
#include "family_servers.h"
#include "param_layer.h"
#include "settings/accessors.h"

namespace {

// Daemon results that tell a sent request from a local answer.
const int kSent = 77;

::testing::Environment *const servers = ::testing::AddGlobalTestEnvironment(new FamilyServers({
    {"cam", "0x8001 result=77\n0x8003 result=77\n0x8005 result=77\n0x8007 result=77\n0x8009 result=77\n"
            "0x800B result=77\n0x800D result=77\n0x800F result=77\n0x8011 result=77\n0x8019 result=77\n"
            "0x8004 data=05000000\n0x8029 data=03000000\n"},
    {"stream", "0x3004 result=77\n0x300A result=77\n0x3101 result=77\n"},
    {"admin", "0x5008 result=77\n"},
    {"event", "0xC103 result=77\n0xC201 result=77\n"},
    {"sys", "0x100E data=0700000001000000\n"},
    {"IO", ""},
    {"net", ""},
    {"rc", ""},
}));

class Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearStore();
        // Reading a log moves its offset, which is all that is wanted here, so the returned
        // requests are dropped. Without this, a request left unread by one test would appear in
        // the next one's first comparison.
        for (const char *f : {"cam", "stream", "admin", "event", "sys", "IO", "net"})
            FamilyServers::sent(f);  // forget what earlier tests sent
    }
};

// ---- image settings: check, change test, one request --------------------

struct ImageCase {
    const char *name;
    // Writes straight to the store through the rl_ call, so that preparing a case puts no request
    // of its own in the log.
    std::function<void()> store;       // the stored value
    std::function<int(int32_t)> call;  // the setter with a one-field change
    // Values for the one field that varies: equal to the stored one, different but valid, and out
    // of range. For brightness these are 2, 3 and 6 with 2 stored.
    int32_t same, changed, invalid;
    // Zero means there is no refusal to try, as for the effect case, and the loop then leaves out
    // the invalid call.
    int invalidCode;
    unsigned id;
};

// Wraps a typed setter so that records of different types fit in one table. T has to be named by
// the caller, because it cannot be deduced from a lambda passed as a std::function. A fresh record
// is made for each call, so nothing a setter writes into it reaches the next call.
template <class T>
std::function<int(int32_t)> setter(int (*fn)(int, T *, int), std::function<T(int32_t)> make)
{
    return [fn, make](int32_t v) {
        T r = make(v);
        return fn(0, &r, 0);
    };
}

// Traced for brightness with 2 stored: setting 2 returns 0 and sends nothing, setting 3 returns
// the daemon's 77 and logs one 0x8003, and setting 6 returns 2002 and sends nothing. The mirror
// case varies only the second field. The effect case also changes the scene in each call, yet the
// value 2 still counts as unchanged.
TEST_F(Layer, ImageSettersSendOnlyChangedValidValues)
{
    // clang-format off
    const ImageCase cases[] = {
        {"brightness", [] { BrightnessSetting r{2}; rl_setBrightness(&r); },
         setter<BrightnessSetting>(pl_setBrightness, [](int32_t v) { return BrightnessSetting{v}; }), 2, 3, 6, 2002, 0x8003},
        {"contrast", [] { ContrastSetting r{-1}; rl_setContrast(&r); },
         setter<ContrastSetting>(pl_setContrast, [](int32_t v) { return ContrastSetting{v}; }), -1, -5, -6, 2007, 0x800B},
        {"sharpness", [] { SharpnessSetting r{1}; rl_setSharpness(&r); },
         setter<SharpnessSetting>(pl_setSharpness, [](int32_t v) { return SharpnessSetting{v}; }), 1, 0, 9, 2006, 0x8009},
        {"saturation", [] { ColorSaturationSetting r{4}; rl_setColorSaturation(&r); },
         setter<ColorSaturationSetting>(pl_setColorSaturation, [](int32_t v) { return ColorSaturationSetting{v}; }), 4, 5, 6, 2003, 0x8005},
        {"white balance", [] { WhiteBalanceSetting r{1}; rl_setWhiteBalance(&r); },
         setter<WhiteBalanceSetting>(pl_setWhiteBalance, [](int32_t v) { return WhiteBalanceSetting{v}; }), 1, 2, 3, 2001, 0x8001},
        {"frequency", [] { FrequencySetting r{1}; rl_setFrequency(&r); },
         setter<FrequencySetting>(pl_setFrequency, [](int32_t v) { return FrequencySetting{v}; }), 1, 0, 2, 2008, 0x800D},
        {"environment", [] { EnvModeSetting r{0}; rl_setEnvMode(&r); },
         setter<EnvModeSetting>(pl_setEnvMode, [](int32_t v) { return EnvModeSetting{v}; }), 0, 1, -1, 2008, 0x8011},
        {"mirror", [] { MirrorFlip r{1, 0}; rl_setMirrorFlip(&r); },
         setter<MirrorFlip>(pl_setMirrorFlip, [](int32_t v) { return MirrorFlip{1, v}; }), 0, 1, 2, 2005, 0x8007},
        {"effect, scene not compared", [] { EffectSetting r{1, 2, {}}; rl_setEffect(&r); },
         setter<EffectSetting>(pl_setEffect, [](int32_t v) { EffectSetting r{1, v, {}}; r.scene.daytimeOption = 9; return r; }),
         2, 3, 0, 0, 0x800F},
    };
    // clang-format on
    for (const ImageCase &c : cases) {
        // Each case starts from an empty store, so its change test sees only the value stored by
        // the next line.
        clearStore();
        c.store();
        // A 0 here is the layer's own answer: had the request gone out, the scripted result 77
        // would have come back.
        EXPECT_EQ(c.call(c.same), 0) << c.name;
        EXPECT_EQ(FamilyServers::sent("cam"), Requests{}) << c.name << ": unchanged";
        EXPECT_EQ(c.call(c.changed), kSent) << c.name;
        Requests got = FamilyServers::sent("cam");
        // Stops the test when nothing was logged, because got[0] below would then read past an
        // empty list.
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].id, c.id) << c.name;
        if (c.invalidCode) {
            EXPECT_EQ(c.call(c.invalid), c.invalidCode) << c.name;
            EXPECT_EQ(FamilyServers::sent("cam"), Requests{}) << c.name << ": refused";
        }
    }
}

// With nothing stored, level 0 counts as unchanged and is answered locally with 0, while level 1
// differs from zero and is sent. A first write of an all-zero record therefore never reaches the
// daemon.
TEST_F(Layer, ChangeTestComparesAgainstZerosWithoutAStoredRecord)
{
    BrightnessSetting zero{0}, one{1};
    EXPECT_EQ(pl_setBrightness(0, &zero, 0), 0);
    EXPECT_EQ(FamilyServers::sent("cam"), Requests{});
    EXPECT_EQ(pl_setBrightness(0, &one, 0), kSent);
    EXPECT_EQ(FamilyServers::sent("cam"), (Requests{request(0x8003, BrightnessSetting{1})}));
}

TEST_F(Layer, AutoIrisHasNoCheckButAChangeTest)
{
    AutoIris stored{1, 40};
    rl_setAutoIris(&stored);
    // Only the first field differs between the two records. The 7 goes out as it stands, and the
    // logged record shows that it was not altered on the way.
    AutoIris same = stored, odd{7, 40};
    EXPECT_EQ(pl_setAutoIris(0, &same, 0), 0);
    EXPECT_EQ(FamilyServers::sent("cam"), Requests{});
    EXPECT_EQ(pl_setAutoIris(0, &odd, 0), kSent);
    EXPECT_EQ(FamilyServers::sent("cam"), (Requests{request(0x8019, AutoIris{7, 40})}));
}

// The comparison functions return 0 for equal and 1 for changed, and they differ in which fields
// they look at. Each part changes one field at a time to show whether that field counts.
TEST_F(Layer, ExportedChangeTestsOfIRAndOverlay)
{
    IRCutFilterSetting ir{1, 50, {6, 0, 18, 0}};
    rl_setIRCutFilter(&ir);
    IRCutFilterSetting endMinute = ir;
    // The schedule belongs to the IR cut filter comparison: moving the end minute from 0 to 30 is
    // enough to report a change.
    endMinute.schedule.endMin = 30;
    EXPECT_EQ(pl_cmp_IRCutFilter(&ir), 0);
    EXPECT_EQ(pl_cmp_IRCutFilter(&endMinute), 1);
    IRLEDSetting led{2, 10, {}};
    rl_setIRLED(&led);
    IRLEDSetting scheduleOnly = led;
    // For the IR LED the schedule is left out, so a new begin hour gives 0. Raising the threshold
    // from 10 to 11 further down gives 1.
    scheduleOnly.schedule.beginHour = 5;
    EXPECT_EQ(pl_cmp_IRLED(&scheduleOnly), 0);
    led.thresholdLevel = 11;
    EXPECT_EQ(pl_cmp_IRLED(&led), 1);

    VideoOverlaySetting ov{};
    ov.useTimestamp = 1;
    set(ov.displayString, "gate");
    rl_setVideoOverlay(&ov);
    // The copy keeps useText at 1 for both comparisons, so the later result of 1 can come only
    // from the text changing from gate to door.
    VideoOverlaySetting other = ov;
    other.useText = 1;
    EXPECT_EQ(pl_cmp_VideoOverlay(&other), 0) << "useText is not compared";
    set(other.displayString, "door");
    EXPECT_EQ(pl_cmp_VideoOverlay(&other), 1);
}

// ---- setters with a check -------------------------------------------------

struct SetterCase {
    const char *name;
    const char *family;
    // Each call works on its own copy of the record, because a setter gets a writable pointer and
    // may put the daemon's reply there. The expected request is built from the untouched original.
    std::function<int()> call;
    // A case that sends may still expect 0: its command, such as 0x500E, has no scripted result.
    // In those cases only the log proves that the request went out.
    int expected;
    // Empty when the setter must refuse. The whole list is compared, so a second, unwanted request
    // fails the case too.
    Requests sent;
};

UserSetting user(const char *name)
{
    // Zeroing first gives the bytes after each text a known value, which the byte comparison of
    // requests relies on.
    UserSetting u{};
    u.index = 1;
    set(u.username, name);
    set(u.password, "secret1");
    u.privilege = 2;
    return u;
}

TEST_F(Layer, CheckedSettersSendOneRequestOrNone)
{
    // The two users differ only in their name, so the answer 8001 for the second one is caused by
    // the name alone. The other good and bad pairs below follow the same pattern of one changed
    // field.
    const UserSetting good = user("operator"), admin = user("admin");
    const HTTPSSetting https{1, 8443}, badHttps{1, 80};
    const ShutterSpeedSetting shutter{0, 4}, badShutter{0, 5};
    EmailSetting mail{};
    // Both servers get a port that passes. The bad copy changes only the secondary port to 26, so
    // the answer 5039 shows that the check goes on after the primary server is accepted.
    mail.primary.portNo = mail.secondary.portNo = 25;
    EmailSetting badMail = mail;
    badMail.secondary.portNo = 26;
    DOStatusSetting high{1, "high"}, up{1, "up"};
    SyslogSetting log{};
    // The port is filled in for both logs, which leaves the level 9 as the only reason for the
    // refusal with 7027.
    log.remoteServerPort = 514;
    SyslogSetting badLog = log;
    badLog.localLogLevel = 9;
    LEDSetting led{5, 1}, badLed{5, 2};
    FileNameRecord cfg{"backup.cfg"}, escape{"../etc/passwd"};
    BasicNetworkSetting net{};
    // An all-zero network record with only the address set. The loopback address gives 4001, the
    // same code validateIpv4Address() returns for it.
    BasicNetworkSetting badNet = net;
    set(badNet.ipv4Address, "127.0.0.1");

    // clang-format off
    const SetterCase cases[] = {
        {"user added", "admin", [&] { UserSetting u = good; return pl_addUser(0, &u, 0); }, kSent,
         {request(0x5008, good)}},
        {"reserved user", "admin", [&] { UserSetting u = admin; return pl_addUser(0, &u, 0); }, 8001, {}},
        {"HTTPS posted", "admin", [&] { HTTPSSetting r = https; return pl_setHTTPS(0, &r, 0); }, 0,
         {request(0x500E, https)}},
        {"HTTPS port refused", "admin", [&] { HTTPSSetting r = badHttps; return pl_setHTTPS(0, &r, 0); }, 8008, {}},
        {"configuration import", "admin", [&] { FileNameRecord r = cfg; return pl_importFile(0, &r, 0); }, 0,
         {request(0x5006, cfg)}},
        {"import outside the folder", "admin", [&] { FileNameRecord r = escape; return pl_importFile(0, &r, 0); }, 1, {}},
        {"shutter, record first", "cam", [&] { ShutterSpeedSetting r = shutter; return pl_setShutterSpeed(&r, 0, 0); }, 0,
         {request(0x801D, shutter)}},
        {"shutter refused", "cam", [&] { ShutterSpeedSetting r = badShutter; return pl_setShutterSpeed(&r, 0, 0); }, 7033, {}},
        {"mail", "event", [&] { EmailSetting r = mail; return pl_setEmailSetting(&r, 0, 0); }, kSent,
         {request(0xC201, mail)}},
        {"mail, secondary refused", "event", [&] { EmailSetting r = badMail; return pl_setEmailSetting(&r, 0, 0); }, 5039, {}},
        {"output status", "IO", [&] { DOStatusSetting r = high; return pl_setDOStatus(&r, 0, 0); }, 0,
         {request(0x9012, high)}},
        {"output status refused", "IO", [&] { DOStatusSetting r = up; return pl_setDOStatus(&r, 0, 0); }, 12002, {}},
        {"syslog", "sys", [&] { SyslogSetting r = log; return pl_setSyslogSetting(0, &r, 0); }, 0,
         {request(0x1005, log)}},
        {"syslog refused", "sys", [&] { SyslogSetting r = badLog; return pl_setSyslogSetting(0, &r, 0); }, 7027, {}},
        {"LED through the white-LED call", "sys", [&] { LEDSetting r = led; return pl_setLEDSetting(&r, 0, 0); }, 0,
         {request(0x100D, led)}},
        {"LED refused", "sys", [&] { LEDSetting r = badLed; return pl_setLEDSetting(&r, 0, 0); }, 1, {}},
        {"network refused", "net", [&] { BasicNetworkSetting r = badNet; return pl_setBasicNetwork(0, &r, 0); }, 4001, {}},
    };
    // clang-format on
    for (const SetterCase &c : cases) {
        // The call comes before the log is read, since sent() reports only what was logged up to
        // its own fence.
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_EQ(FamilyServers::sent(c.family), c.sent) << c.name;
    }
}

// These commands have no scripted result, so a 0 from the call says little. The proof is the log,
// which must hold exactly one request with the record byte for byte.
TEST_F(Layer, UncheckedAndRecordOnlySettersForwardTheRecord)
{
    OperationSetting locale{"de_DE"};
    EXPECT_EQ(pl_setOperationSetting(&locale), 0);
    EXPECT_EQ(FamilyServers::sent("sys"), (Requests{request(0x100F, locale)}));

    VisionMode vision{2, 1, 1};
    EXPECT_EQ(pl_setVisionMode(&vision), 0);
    EXPECT_EQ(FamilyServers::sent("stream"), (Requests{request(0x310B, vision)}));

    HTTPSetting http{0, 1};  // no check: even a port no check would pass
    EXPECT_EQ(pl_setHTTP(0, &http, 0), 0);
    EXPECT_EQ(FamilyServers::sent("admin"), (Requests{request(0x500C, http)}));
}

// The quote in the text is refused only when the overlay is visible. The same text goes out while
// all show flags are 0 and gives 7020 once useText is 1.
TEST_F(Layer, OverlayIsCheckedOnlyWhenSomethingIsShown)
{
    VideoOverlaySetting hidden{};
    set(hidden.displayString, "it's");
    VideoOverlaySetting shown = hidden;  // the call below takes the daemon's echo
    shown.useText = 1;
    EXPECT_EQ(pl_setVideoOverlay(0, &hidden, 0), 0);
    // Only the number of requests is compared, because the record may have been overwritten by the
    // reply and no longer matches what was sent.
    EXPECT_EQ(FamilyServers::sent("cam").size(), 1u);
    EXPECT_EQ(pl_setVideoOverlay(0, &shown, 0), 7020);
    EXPECT_EQ(FamilyServers::sent("cam"), Requests{});
}

// The flags choose which texts are checked, not which are sent. The same faulty text gives 2015
// with the first flag set. With no flag set it passes, and the complete record goes out as 0x802A.
TEST_F(Layer, ImageQualityChecksTheSelectedTexts)
{
    ImageQualitySetting q{};
    strcpy(q.basic, "1,2,3,11");
    ImageQualityFlags basic{1, 0, 0, 0}, none{0, 0, 0, 0};
    EXPECT_EQ(pl_ImageQualitySetting(&q, &basic), 2015);
    EXPECT_EQ(FamilyServers::sent("cam"), Requests{});
    EXPECT_EQ(pl_ImageQualitySetting(&q, &none), 0);
    EXPECT_EQ(FamilyServers::sent("cam"), (Requests{request(0x802A, q)}));
}

TEST_F(Layer, GettersForwardToTheirSystemCalls)
{
    // Starting from zero makes sure that the expected 5 was filled in from the reply: the scripted
    // data 05000000 is a little-endian 5.
    BrightnessSetting b{};
    EXPECT_EQ(pl_getBrightness(0, &b), 0);
    EXPECT_EQ(b.level, 5);
    DeNoise d{};
    EXPECT_EQ(pl_getDeNoise(0, &d), 0);
    EXPECT_EQ(d.level, 3);
    // One look covers both calls above, so it also checks their order. A get request carries no
    // data, hence the records without bytes.
    EXPECT_EQ(FamilyServers::sent("cam"), (Requests{request(0x8004), request(0x8029)}));
    LEDSetting led{};
    EXPECT_EQ(pl_getLEDSetting(0, &led), 0);
    // The scripted reply 0700000001000000 holds two little-endian integers, 7 for the level and 1
    // for the off flag.
    EXPECT_EQ(led.level, 7);
    EXPECT_EQ(led.off, 1);
    EXPECT_EQ(FamilyServers::sent("sys"), (Requests{request(0x100E)}));
}

TEST_F(Layer, MissingFeaturesAnswerNotSupportedWithoutSending)
{
    // The array type makes the compiler check that all these functions share one signature, so one
    // loop can call them with the same arguments.
    int (*const stubs[])(int, void *, int) = {pl_setPrivacy,
                                              pl_getPrivacy,
                                              pl_setPirsensorSetting,
                                              pl_getPirsensorSetting,
                                              pl_addWhiteLEDSetting,
                                              pl_setWhiteLEDSetting,
                                              pl_updateWhiteLEDSetting,
                                              pl_deleteWhiteLEDSetting,
                                              pl_getWhiteLEDSetting,
                                              pl_getsWhiteLEDSetting,
                                              pl_setWhiteLedCTL,
                                              pl_getWhiteLedCTL,
                                              pl_setLiveViewWLEDSetting,
                                              pl_getLiveViewWLEDSetting};
    uint8_t record[128] = {};
    for (auto stub : stubs)
        EXPECT_EQ(stub(0, record, 0), RC_NOT_SUPPORTED);
    EXPECT_EQ(FamilyServers::sent("IO"), Requests{});
    // Adding a region is different from the functions above: it answers 0 instead of not
    // supported, yet still sends nothing to the stream family. A caller cannot tell from the
    // result that nothing happened.
    EXPECT_EQ(pl_addRegion(0, record, 0), 0);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});
}

// ---- event rules ------------------------------------------------------------

EventRuleSetting saveStreamRule(const char *token, const char *time)
{
    // Zeroed for the byte comparison of requests. Schedule type 2 reads the time as
    // day:HHMM-minutes, so 0:2200-60 covers minutes 1320 to 1379 of the week.
    EventRuleSetting r{};
    r.enabled = 1;
    set(r.token, token);
    set(r.eventName, "SCHEDULE");
    set(r.actions, "SAVESTREAM");
    r.sched.type = 2;
    set(r.sched.time, time);
    return r;
}

TEST_F(Layer, EventRulesRefusedForASecondSaveStreamSendNothing)
{
    // Without this setting the overlap test accepts every rule and the clash below would be sent.
    nvram_set("ModuleInfo.saveStreamLimited", "1");
    EventRuleSetting stored = saveStreamRule("night", "0:2200-60");
    ASSERT_EQ(rl_addEventRuleSetting(&stored), 0);

    // Covers minutes 1350 to 1359, inside the stored 1320 to 1379, so the answer is 5037. The
    // morning rule further down starts at minute 1800 and is free.
    EventRuleSetting clash = saveStreamRule("late", "0:2230-10");
    EXPECT_EQ(pl_addEventRuleSetting(&clash, 0, 0), 5037);
    EXPECT_EQ(FamilyServers::sent("event"), Requests{});

    EventRuleSetting morning = saveStreamRule("morning", "1:0600-60");
    // Taken before the call, because the setter gets a writable pointer to the rule and may change
    // it.
    EventRuleSetting sentCopy = morning;
    EXPECT_EQ(pl_addEventRuleSetting(&morning, 0, 0), kSent);
    EXPECT_EQ(FamilyServers::sent("event"), (Requests{request(0xC103, sentCopy)}));

    // Differs from the accepted rule only in the enabled value 2, which gives 5033.
    EventRuleSetting bad = morning;
    bad.enabled = 2;
    EXPECT_EQ(pl_updateEventRuleSetting(&bad, 0, 0), 5033);
    EXPECT_EQ(pl_removeAllEventRuleSetting(0, 0, 0), 0);
    // This look covers the refused update as well as the removal. Finding only 0xC107 proves that
    // the update sent nothing.
    EXPECT_EQ(FamilyServers::sent("event"), (Requests{request(0xC107)}));
}

}  // namespace
