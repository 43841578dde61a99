// Checks of notification targets, alarm buffering, rules, I/O and lights.
#include "check_cases.h"
#include "param_checks.h"

namespace {

// Covers the checks of mail, file transfer, share and HTTP targets, alarm buffering, event rules,
// I/O, motion detection and lights. The tests build a valid record, wrap the check in a lambda and
// hand both to expectCases, whose rows edit a fresh copy of that record. Many rows sit just inside
// or just outside a limit, which pins it down. Only the alarm buffering test stores values of its
// own, and the fixture empties the store before each test so they do not reach another.
class EventChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops SetUp before clearStore when CAM_ROOT is unset, so the store is left as it was.
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        clearStore();
    }
};

// Both servers get the same valid values, so a row's edit to one of them is the single cause of
// its result. The password holds ; and $ to show that these characters are accepted, while the
// quote row gives 5042.
EmailSetting validEmail()
{
    EmailSetting e{};
    for (EmailServer *s : {&e.primary, &e.secondary}) {
        s->portNo = 25;
        set(s->smtpServerHostName, "smtp.local");
        set(s->accountName, "alerts");
        set(s->password, "p;w$d");
    }
    return e;
}

// Port 25 passes, but 1, 1024 and 65535 give 5039. A 64-character account passes and 65 characters
// fail, as they leave no room for the NUL. The last row breaks both servers and expects 5038, so
// the primary's error wins.
TEST_F(EventChecks, Email)
{
    auto check = [](const EmailSetting &r) { return pl_EmailSetting_check(&r, 0); };
    // clang-format off
    expectCases<EmailSetting>(validEmail(), check, {
        {"auth 3", [](EmailSetting &e) { e.primary.authenticationMode = 3; }, 5038},
        {"port 1024", [](EmailSetting &e) { e.primary.portNo = 1024; }, 5039},
        {"port 65535", [](EmailSetting &e) { e.primary.portNo = 65535; }, 5039},
        {"host with space", [](EmailSetting &e) { set(e.primary.smtpServerHostName, "a b"); }, 5040},
        {"host filling its field", [](EmailSetting &e) { fill(e.primary.smtpServerHostName, 65); }, 5040},
        {"account of 64", [](EmailSetting &e) { fill(e.primary.accountName, 64); }, 0},
        {"account filling its field", [](EmailSetting &e) { fill(e.primary.accountName, 65); }, 5041},
        {"account with /", [](EmailSetting &e) { set(e.primary.accountName, "a/b"); }, 5041},
        {"password with quote", [](EmailSetting &e) { set(e.primary.password, "a\"b"); }, 5042},
        {"secondary checked after primary", [](EmailSetting &e) { e.secondary.portNo = 1; }, 5039},
        {"primary first", [](EmailSetting &e) { e.secondary.portNo = 1; e.primary.authenticationMode = 9; }, 5038},
    });
    // clang-format on
}

// addressType is set to 0, so ipAddress is the field that counts and hostname can stay empty.
FTPSetting validFtp()
{
    FTPSetting f{};
    for (FTPServer *s : {&f.primary, &f.secondary}) {
        s->addressType = 0;
        set(s->ipAddress, "192.168.1.20");
        s->portNo = 21;
        set(s->accountName, "upload");
        set(s->password, "secret");
    }
    return f;
}

// With type 1 the check reads hostname instead: the row with address x passes because ipAddress is
// then ignored. Ports 21 and 2121 pass and 80 gives 5024. The account field is 64 wide, so 63
// characters is the longest text that keeps its NUL.
TEST_F(EventChecks, Ftp)
{
    auto check = [](const FTPSetting &r) { return pl_FTPSetting_check(&r, 0); };
    // clang-format off
    expectCases<FTPSetting>(validFtp(), check, {
        {"type 2", [](FTPSetting &f) { f.primary.addressType = 2; }, 5020},
        {"bad address", [](FTPSetting &f) { set(f.primary.ipAddress, "1.2.3"); }, 5022},
        {"name type ignores the address", [](FTPSetting &f) { f.primary.addressType = 1; set(f.primary.ipAddress, "x"); set(f.primary.hostname, "ftp.local"); }, 0},
        {"name with space", [](FTPSetting &f) { f.primary.addressType = 1; set(f.primary.hostname, "a b"); }, 5021},
        {"name filling its field", [](FTPSetting &f) { f.primary.addressType = 1; fill(f.primary.hostname, 64); }, 5021},
        {"port 80", [](FTPSetting &f) { f.primary.portNo = 80; }, 5024},
        {"port 2121", [](FTPSetting &f) { f.primary.portNo = 2121; }, 0},
        {"account of 63", [](FTPSetting &f) { fill(f.primary.accountName, 63); }, 0},
        {"account filling its field", [](FTPSetting &f) { fill(f.primary.accountName, 64); }, 5025},
        {"password with backslash", [](FTPSetting &f) { set(f.primary.password, "a\\b"); }, 5026},
        {"passive 2", [](FTPSetting &f) { f.primary.passiveModeEnabled = 2; }, 5045},
        {"secondary", [](FTPSetting &f) { f.secondary.passiveModeEnabled = 2; }, 5045},
    });
    // clang-format on
}

TEST_F(EventChecks, AlarmMediaAgainstStoredMaxima)
{
    nvram_set("ModuleInfo.Maximum_preAlarm", "5");
    nvram_set("ModuleInfo.Maximum_postAlarm", "10");
    nvram_set("ModuleInfo.Maximum_Video_Clip", "1024");
    auto check = [](const AlarmMediaInfo &r) { return pl_AlarmMediaInfo_check(&r, 0); };
    // The valid record sits exactly on the three maxima 5, 10 and 1024, so one more in a field is
    // enough to fail: 6 gives 5048, 11 gives 5049 and 1025 gives 5046.
    expectCases<AlarmMediaInfo>({5, 10, 1024}, check,
                                {
                                    {"pre 6", [](AlarmMediaInfo &r) { r.preAlarmInterval = 6; }, 5048},
                                    {"pre -1", [](AlarmMediaInfo &r) { r.preAlarmInterval = -1; }, 5048},
                                    {"post 11", [](AlarmMediaInfo &r) { r.postAlarmInterval = 11; }, 5049},
                                    {"buffer 127", [](AlarmMediaInfo &r) { r.maxBufferSize = 127; }, 5046},
                                    {"buffer 1025", [](AlarmMediaInfo &r) { r.maxBufferSize = 1025; }, 5046},
                                });
    // Without stored maxima even the small buffer of 128 is refused; the intervals are 0 so that
    // the buffer is the value at fault.
    clearStore();
    AlarmMediaInfo none{0, 0, 128};
    EXPECT_EQ(pl_AlarmMediaInfo_check(&none, 0), 5046) << "no clip maximum stored";
}

// Spaces are accepted in the share name but ; gives 5057. The loopback address is refused with
// 5051 although it is well formed. Type 1 reads hostDns in place of ipAddress, and the user field
// of 17 holds 16 characters and the NUL.
TEST_F(EventChecks, Samba)
{
    SambaSetting valid{};
    valid.addressType = 0;
    set(valid.ipAddress, "192.168.1.30");
    set(valid.userName, "nas");
    set(valid.password, "pw");
    set(valid.shareDIR, "video clips");
    auto check = [](const SambaSetting &r) { return pl_Samba_check(&r, 0); };
    // clang-format off
    expectCases<SambaSetting>(valid, check, {
        {"type 2", [](SambaSetting &r) { r.addressType = 2; }, 5055},
        {"bad address", [](SambaSetting &r) { set(r.ipAddress, "127.0.0.1"); }, 5051},
        {"host type", [](SambaSetting &r) { r.addressType = 1; set(r.hostDns, "nas"); set(r.ipAddress, "x"); }, 0},
        {"host of 33", [](SambaSetting &r) { r.addressType = 1; fill(r.hostDns, 33); }, 5050},
        {"user of 16", [](SambaSetting &r) { fill(r.userName, 16); }, 0},
        {"user filling its field", [](SambaSetting &r) { fill(r.userName, 17); }, 5053},
        {"password with /", [](SambaSetting &r) { set(r.password, "a/b"); }, 5054},
        {"share with ;", [](SambaSetting &r) { set(r.shareDIR, "a;b"); }, 5057},
    });
    // clang-format on
}

// The check answers a plain 1 rather than a numbered code. 127 letters a pass as a URL, so no
// scheme is required, only a text that fits. The limits differ by one: 15 characters for the user
// and 16 for the password.
TEST_F(EventChecks, EventHttpTextsStayInsideTheirFields)
{
    EventHttpSetting valid{};
    set(valid.transport.destURL, "http://127.0.0.1/notify");
    set(valid.transport.username, "user");
    set(valid.transport.password, "pass");
    auto check = [](const EventHttpSetting &r) { return pl_EventHttp_check(&r, 0); };
    expectCases<EventHttpSetting>(
        valid, check,
        {
            {"URL of 127", [](EventHttpSetting &r) { fill(r.transport.destURL, 127); }, 0},
            {"URL filling its field", [](EventHttpSetting &r) { fill(r.transport.destURL, 128); }, 1},
            {"message filling its field", [](EventHttpSetting &r) { fill(r.transport.destMsg, 128); }, 1},
            {"user of 15", [](EventHttpSetting &r) { fill(r.transport.username, 15); }, 0},
            {"user filling its field", [](EventHttpSetting &r) { fill(r.transport.username, 16); }, 1},
            {"password of 16", [](EventHttpSetting &r) { fill(r.transport.password, 16); }, 0},
            {"password of 17", [](EventHttpSetting &r) { fill(r.transport.password, 17); }, 1},
        });
}

TEST_F(EventChecks, RuleIoAndMotion)
{
    // The remaining fields stay zero and are not needed to pass. An empty token is accepted, but
    // one of 128 characters fills the field without a NUL and gives 5034.
    EventRuleSetting rule{};
    rule.enabled = 1;
    set(rule.token, "rule-1");
    auto ruleCheck = [](const EventRuleSetting &r) { return pl_updateEventRule_check(&r, 0); };
    expectCases<EventRuleSetting>(
        rule, ruleCheck,
        {
            {"enabled 2", [](EventRuleSetting &r) { r.enabled = 2; }, 5033},
            {"token with quote", [](EventRuleSetting &r) { set(r.token, "a'b"); }, 5034},
            {"token of 127", [](EventRuleSetting &r) { fill(r.token, 127); }, 0},
            {"token filling its field", [](EventRuleSetting &r) { fill(r.token, 128); }, 5034},
            {"empty token", [](EventRuleSetting &r) { set(r.token, ""); }, 0},
        });

    GPIOSetting gpio{};
    // Input and output use different valid values: 1 passes for DI and 2 for DO, and swapping them
    // gives 12002 either way. DI entry 1 may hold 9, because it is not read.
    gpio.DIList.DIEntry[0].triggerType = 1;
    gpio.DOList.DOEntry[0].triggerType = 2;
    auto gpioCheck = [](const GPIOSetting &r) { return pl_GPIOSetting_check(0, &r, 0); };
    expectCases<GPIOSetting>(
        gpio, gpioCheck,
        {
            {"DI 2", [](GPIOSetting &r) { r.DIList.DIEntry[0].triggerType = 2; }, 12002},
            {"DO 1", [](GPIOSetting &r) { r.DOList.DOEntry[0].triggerType = 1; }, 12002},
            {"second entries not read", [](GPIOSetting &r) { r.DIList.DIEntry[1].triggerType = 9; }, 0},
        });

    DOStatusSetting out{};
    set(out.status, "high");
    // The status must match a whole word in lower case: highest starts with high and still fails,
    // and so does HIGH. The last row leaves no NUL in the field.
    auto doCheck = [](const DOStatusSetting &r) { return pl_setDOStatus_check(&r, 0); };
    expectCases<DOStatusSetting>(out, doCheck,
                                 {
                                     {"low", [](DOStatusSetting &r) { set(r.status, "low"); }, 0},
                                     {"HIGH", [](DOStatusSetting &r) { set(r.status, "HIGH"); }, 12002},
                                     {"highest", [](DOStatusSetting &r) { set(r.status, "highest"); }, 12002},
                                     {"unterminated", [](DOStatusSetting &r) { fill(r.status, 32); }, 12002},
                                 });

    MDEntry md{};
    md.enabled = 1;
    md.channelIndex = 1;
    md.detectionInterval = 1;
    // The regions need valid values although MDRList.size is 0, as the check does not stop at that
    // size: a zero sensitivity in slot 4 gives 10004.
    for (MDRegionEntry &region : md.MDRList.regionEntry)
        region.sensitivity = region.threshold = 50;
    auto mdCheck = [](const MDEntry &r) { return pl_MotionDetection_check(&r, 0); };
    expectCases<MDEntry>(
        md, mdCheck,
        {
            {"enabled 2", [](MDEntry &r) { r.enabled = 2; }, 10001},
            {"channel 0", [](MDEntry &r) { r.channelIndex = 0; }, 10002},
            {"channel 6", [](MDEntry &r) { r.channelIndex = 6; }, 10002},
            {"no interval", [](MDEntry &r) { r.detectionInterval = 0; }, 10003},
            {"last region sensitivity", [](MDEntry &r) { r.MDRList.regionEntry[4].sensitivity = 0; }, 10004},
            {"threshold 101", [](MDEntry &r) { r.MDRList.regionEntry[2].threshold = 101; }, 10005},
            {"coordinates not checked", [](MDEntry &r) { r.MDRList.regionEntry[0].x = -50; }, 0},
        });
}

TEST_F(EventChecks, LightsAndSensors)
{
    auto pir = [](const PIRSensor &r) { return pl_setPirsensorSetting_check(&r, 0); };
    // Sensitivity 10 is the highest accepted value, 0 and 11 being refused.
    expectCases<PIRSensor>({10, 1}, pir,
                           {
                               {"sensitivity 0", [](PIRSensor &r) { r.sensitivity = 0; }, 1},
                               {"sensitivity 11", [](PIRSensor &r) { r.sensitivity = 11; }, 1},
                               {"enabled 2", [](PIRSensor &r) { r.enabled = 2; }, 1},
                           });
    LightEntry light{};
    light.enabled = 3;    // word at 16
    light.mode = 1;       // word at 20
    light.level = 2;      // word at 24
    light.duration = 10;  // word at 28
    auto led = [](const LightEntry &r) { return pl_updateWhiteLEDSetting_check(&r, 0); };
    // The accepted values have gaps, so a plain range would not do: mode 1 and 30 pass while 25
    // and 110 fail, and level 0 and 2 pass while 1 fails.
    expectCases<LightEntry>(light, led,
                            {
                                {"word 16 at 4", [](LightEntry &r) { r.enabled = 4; }, 1},
                                {"word 28 at 11", [](LightEntry &r) { r.duration = 11; }, 1},
                                {"word 20 at 30", [](LightEntry &r) { r.mode = 30; }, 0},
                                {"word 20 at 25", [](LightEntry &r) { r.mode = 25; }, 1},
                                {"word 20 at 110", [](LightEntry &r) { r.mode = 110; }, 1},
                                {"word 24 at 1", [](LightEntry &r) { r.level = 1; }, 1},
                                {"word 24 at 0", [](LightEntry &r) { r.level = 0; }, 0},
                            });
    auto ctl = [](const LightCTL &r) { return pl_setWhiteLedCTL_check(&r, 0); };
    // level must be even and no more than 10: 0 and 10 pass, 3 fails for being odd and 12 for
    // being too high.
    expectCases<LightCTL>({1, 10}, ctl,
                          {
                              {"first word 2", [](LightCTL &r) { r.mode = 2; }, 1},
                              {"odd second word", [](LightCTL &r) { r.level = 3; }, 1},
                              {"second word 12", [](LightCTL &r) { r.level = 12; }, 1},
                              {"second word 0", [](LightCTL &r) { r.level = 0; }, 0},
                          });
}

}  // namespace
