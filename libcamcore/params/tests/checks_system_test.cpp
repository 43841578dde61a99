// Checks of users, ports, file names, logging, time and small records.
#include "check_cases.h"
#include "param_checks.h"

namespace {

// Covers the checks of accounts, web and RTSP ports, file names, logging, time, and small video,
// streaming and LED records. Before each test the fixture confirms the isolated environment and
// then clears the store, because some port checks compare a record with ports saved there by
// nvram_set. Tests that need a stored port must therefore write it in their own body before
// calling the check. Most tests edit a valid base record through expectCases, while the RTSP port
// and file name tests loop over plain tables of inputs and codes.
class SystemChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must come before the clearing. A failed ASSERT leaves SetUp at once and GoogleTest
        // then skips the test body, so without CAM_ROOT no settings are cleared or written.
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        // Ports saved by one test must not reach the next: one stores 554 as the RTSP port and
        // another stores it as the HTTPS port.
        clearStore();
    }
};

// The add, update and delete tests share this record, so its name must stay clear of "admin" and
// "root", which those checks treat specially. A change to any value here shifts the starting point
// of all three tables.
UserSetting validUser()
{
    UserSetting u{};
    u.index = 3;
    set(u.username, "operator");
    set(u.password, "secret1");
    // The update rows depend on this 2. The root row edits only the name and expects 8003 because
    // the privilege is still 2.
    u.privilege = 2;
    return u;
}

// The index is judged first: -1 together with the name "a" gives 8004, not 8001. Two empty fields
// give the separate code 1, while a single empty one gives the code of that field, 8001 or 8002.
// The names "admin" and "root" cannot be added and count as bad names.
TEST_F(SystemChecks, AddUser)
{
    auto check = [](const UserSetting &u) { return pl_addUser_check(0, &u, 0); };
    // clang-format off
    expectCases<UserSetting>(validUser(), check, {
        {"index -1", [](UserSetting &u) { u.index = -1; }, 8004},
        {"index 10000", [](UserSetting &u) { u.index = 10000; }, 8004},
        {"name too short", [](UserSetting &u) { set(u.username, "abc"); }, 8001},
        {"name with space", [](UserSetting &u) { set(u.username, "john doe"); }, 8001},
        {"name filling the field", [](UserSetting &u) { fill(u.username, 30); }, 8001},
        {"password too short", [](UserSetting &u) { set(u.password, "abc"); }, 8002},
        {"password with colon", [](UserSetting &u) { set(u.password, "ab:cdef"); }, 8002},
        {"password filling the field", [](UserSetting &u) { fill(u.password, 30); }, 8002},
        {"privilege 3", [](UserSetting &u) { u.privilege = 3; }, 8003},
        {"admin", [](UserSetting &u) { set(u.username, "admin"); }, 8001},
        {"root", [](UserSetting &u) { set(u.username, "root"); }, 8001},
        {"both empty", [](UserSetting &u) { set(u.username, ""); set(u.password, ""); }, 1},
        {"name empty", [](UserSetting &u) { set(u.username, ""); }, 8001},
        {"password empty", [](UserSetting &u) { set(u.password, ""); }, 8002},
        {"bad index wins over bad name", [](UserSetting &u) { u.index = -1; set(u.username, "a"); }, 8004},
    });
    // clang-format on
}

// Unlike adding, updating accepts the name "admin", but with privilege 1. Privilege 0 for admin
// and 2 for root both give 8003, although 2 is fine for an ordinary user.
TEST_F(SystemChecks, UpdateAndDeleteUser)
{
    auto update = [](const UserSetting &u) { return pl_updateUser_check(0, &u, 0); };
    // clang-format off
    expectCases<UserSetting>(validUser(), update, {
        {"admin with privilege 1", [](UserSetting &u) { set(u.username, "admin"); u.privilege = 1; }, 0},
        {"admin with privilege 0", [](UserSetting &u) { set(u.username, "admin"); u.privilege = 0; }, 8003},
        {"root with privilege 2", [](UserSetting &u) { set(u.username, "root"); }, 8003},
        {"privilege -1", [](UserSetting &u) { u.privilege = -1; }, 8003},
        {"name empty", [](UserSetting &u) { set(u.username, ""); }, 8001},
        {"password empty", [](UserSetting &u) { set(u.password, ""); }, 8002},
    });
    // clang-format on
    auto remove = [](const UserSetting &u) { return pl_deleteUser_check(0, &u, 0); };
    // Deleting looks at the index and the name but not at the password, so the password "a" passes
    // here though it would be too short for adding. The two built-in names are refused with 8001.
    expectCases<UserSetting>(validUser(), remove,
                             {
                                 {"admin", [](UserSetting &u) { set(u.username, "admin"); }, 8001},
                                 {"root", [](UserSetting &u) { set(u.username, "root"); }, 8001},
                                 {"name too short", [](UserSetting &u) { set(u.username, "abc"); }, 8001},
                                 {"password not read", [](UserSetting &u) { set(u.password, "a"); }, 0},
                                 {"index 10000", [](UserSetting &u) { u.index = 10000; }, 8004},
                             });
}

// The single-record checks come first, while no RTSP port is stored. HTTP accepts 80 although 1023
// is refused, and an enabled flag of 2 is reported before a bad port, so 8005 wins over 8006.
TEST_F(SystemChecks, WebPorts)
{
    auto http = [](const HTTPSetting &r) { return pl_HTTP_check(0, &r, 0); };
    // clang-format off
    expectCases<HTTPSetting>({1, 8080}, http, {
        {"port 80", [](HTTPSetting &r) { r.port = 80; }, 0},
        {"port 1023", [](HTTPSetting &r) { r.port = 1023; }, 8006},
        {"port 65536", [](HTTPSetting &r) { r.port = 65536; }, 8006},
        {"enabled 2", [](HTTPSetting &r) { r.enabled = 2; r.port = 1; }, 8005},
    });
    // clang-format on
    auto https = [](const HTTPSSetting &r) { return pl_HTTPS_check(0, &r, 0); };
    // Port 443 is the low port allowed here. Port 80, which HTTP accepts, gives 8008.
    expectCases<HTTPSSetting>({1, 443}, https,
                              {
                                  {"port 80", [](HTTPSSetting &r) { r.port = 80; }, 8008},
                                  {"port 8443", [](HTTPSSetting &r) { r.port = 8443; }, 0},
                                  {"enabled -1", [](HTTPSSetting &r) { r.enabled = -1; }, 8007},
                              });

    // The pair check receives only the two web records, so the RTSP port has to be in the store
    // before the rows that use 554 run.
    nvram_set("RTSPSetting.port", "554");
    // expectCases edits a single record, so the pair is bundled into one and a row can change
    // either half.
    struct Both {
        HTTPSetting http;
        HTTPSSetting https;
    };
    // At least one server must be enabled, otherwise the result is 8011, and equal ports give
    // 8012. A clash with RTSP reuses the port code of the server concerned: 8006 for HTTP and 8008
    // for HTTPS.
    auto both = [](const Both &b) { return pl_HTTP_HTTPS_Port_check(&b.http, &b.https); };
    // clang-format off
    expectCases<Both>({{1, 80}, {1, 443}}, both, {
        {"both disabled", [](Both &b) { b.http.enabled = 0; b.https.enabled = 0; }, 8011},
        {"same port", [](Both &b) { b.https.port = 80; }, 8012},
        {"HTTP on the RTSP port", [](Both &b) { b.http.port = 554; }, 8006},
        {"HTTPS on the RTSP port", [](Both &b) { b.https.port = 554; }, 8008},
        {"only HTTPS enabled", [](Both &b) { b.http.enabled = 0; }, 0},
    });
    // clang-format on
}

// This is the reverse comparison, where a new RTSP port is held against web ports already stored.
TEST_F(SystemChecks, RtspPortAgainstStoredWebPorts)
{
    // The stored value is what makes 8080 fail with 1031, since it lies well inside the accepted
    // range.
    nvram_set("HTTPSetting.port", "8080");
    // Port 554 is still expected to pass, even though it is stored here as the HTTPS port and lies
    // below 1024.
    nvram_set("HTTPSSetting.port", "554");
    const struct {
        // Apart from 554 the accepted range runs from 1024 to 65534, so 65535 is already refused.
        // Range failures and clashes share the code 1031.
        int port, expected;
    } cases[] = {{554, 0}, {1024, 0}, {65534, 0}, {1023, 1031}, {65535, 1031}, {65536, 1031}, {8080, 1031}};
    for (const auto &c : cases) {
        RTSPSetting r{c.port, 0, 0};
        EXPECT_EQ(pl_setRtsp_check(0, &r, 0), c.expected) << c.port;
    }
}

// A slash anywhere, a quote, or a name that is exactly "." or ".." is refused. The name "..cfg"
// passes, so the dots must be compared as a whole name and not as a prefix. An empty name passes
// both checks.
TEST_F(SystemChecks, FileNamesAreBaseNamesOnly)
{
    const struct {
        const char *name;
        // Both checks must agree on which names are good, but they report a bad one differently,
        // with 1 for import and 7022 for firmware.
        int import_code, firmware_code;
    } cases[] = {
        {"config.tar", 0, 0},
        {"", 0, 0},
        {"../../etc/shadow", 1, 7022},
        {"/dev/mtdblock0", 1, 7022},
        {"sub/file", 1, 7022},
        {".", 1, 7022},
        {"..", 1, 7022},
        {"..cfg", 0, 0},
        {"a\"b", 1, 7022},
    };
    for (const auto &c : cases) {
        FileNameRecord f{};
        set(f.name, c.name);
        FirmwareUpgradeRecord fw{};
        set(fw.name, c.name);
        EXPECT_EQ(pl_importFile_check(0, &f, 0), c.import_code) << c.name;
        EXPECT_EQ(pl_upgradeFirmware_check(0, &fw, 0), c.firmware_code) << c.name;
    }
    FileNameRecord full{};
    // All 64 bytes are used, leaving no NUL, and the check has to refuse the name instead of
    // reading on past the field.
    fill(full.name, 64);
    EXPECT_EQ(pl_importFile_check(0, &full, 0), 1) << "a name without its NUL";
}

// Most failures have their own code from 7027 to 7031, but a bad port gives the plain 1.
TEST_F(SystemChecks, Syslog)
{
    SyslogSetting valid{};
    valid.localLogLevel = 7;
    valid.useRemoteLog = 1;
    // The format decides how the address is read: 0 wants an IP address and 1 a host name. The
    // text "log.local" gives 7031 under 0 and passes under 1, while a space is refused even under
    // 1.
    valid.addressingFormatType = 0;
    set(valid.remoteServerAddress, "192.168.1.5");
    // Port 514 passes although 1024 does not. The accepted values resume at 1025.
    valid.remoteServerPort = 514;
    auto check = [](const SyslogSetting &r) { return pl_SyslogSetting_check(0, &r, 0); };
    // clang-format off
    expectCases<SyslogSetting>(valid, check, {
        {"level 8", [](SyslogSetting &r) { r.localLogLevel = 8; }, 7027},
        {"remote 2", [](SyslogSetting &r) { r.useRemoteLog = 2; }, 7028},
        {"format 2", [](SyslogSetting &r) { r.addressingFormatType = 2; }, 7030},
        {"address a name in IP format", [](SyslogSetting &r) { set(r.remoteServerAddress, "log.local"); }, 7031},
        {"name in name format", [](SyslogSetting &r) { r.addressingFormatType = 1; set(r.remoteServerAddress, "log.local"); }, 0},
        {"name with space", [](SyslogSetting &r) { r.addressingFormatType = 1; set(r.remoteServerAddress, "log local"); }, 7031},
        {"port 1024", [](SyslogSetting &r) { r.remoteServerPort = 1024; }, 1},
        {"port 1025", [](SyslogSetting &r) { r.remoteServerPort = 1025; }, 0},
    });
    // clang-format on
}

// The calendar rows rely on the date chosen here, so a different date would change what they test.
TimeSetting validTime()
{
    TimeSetting t{};
    t.type = 1;
    t.timezoneID = 8;
    // February 29 exists in 2012, so changing only the year to 2013 makes the date invalid, and
    // changing only the day to 30 does too.
    t.manual = {2012, 2, 29, 12, 30, 0};
    set(t.ntp.ntpServerLoc1, "pool.ntp.org");
    return t;
}

// Range limits and calendar rules are separate. Year 2008 is out of range and gives 7005, while
// February 29 of 2013 has every part in range and gives 7007, the same code as day 32. Dates are
// matched to the calendar for manual time, type 1, and equal servers are refused for NTP, type 2.
// Hour 24 passes and 25 does not.
TEST_F(SystemChecks, TimeFormatAndCalendar)
{
    auto check = [](const TimeSetting &r) { return pl_TimeSetting_check(0, &r, 0); };
    // clang-format off
    expectCases<TimeSetting>(validTime(), check, {
        {"type 3", [](TimeSetting &t) { t.type = 3; }, 7003},
        {"DST 2", [](TimeSetting &t) { t.enableDST = 2; }, 7004},
        {"zone 26", [](TimeSetting &t) { t.timezoneID = 26; }, 7012},
        {"year 2008", [](TimeSetting &t) { t.manual.year = 2008; }, 7005},
        {"month 13", [](TimeSetting &t) { t.manual.month = 13; }, 7006},
        {"day 32", [](TimeSetting &t) { t.manual.day = 32; }, 7007},
        {"hour 24 passes", [](TimeSetting &t) { t.manual.hour = 24; }, 0},
        {"hour 25", [](TimeSetting &t) { t.manual.hour = 25; }, 7008},
        {"minute 60", [](TimeSetting &t) { t.manual.minute = 60; }, 7009},
        {"second 60", [](TimeSetting &t) { t.manual.second = 60; }, 7010},
        {"server with space", [](TimeSetting &t) { set(t.ntp.ntpServerLoc1, "a b"); }, 7013},
        {"server filling its field", [](TimeSetting &t) { fill(t.ntp.ntpServerLoc1, 100); }, 7013},
        {"second server bad", [](TimeSetting &t) { set(t.ntp.ntpServerLoc2, "a;b"); }, 7014},
        {"February 29 of 2013", [](TimeSetting &t) { t.manual.year = 2013; }, 7007},
        {"February 29 of 2036", [](TimeSetting &t) { t.manual.year = 2036; }, 0},
        {"February 30", [](TimeSetting &t) { t.manual.day = 30; }, 7007},
        {"April 31", [](TimeSetting &t) { t.manual.month = 4; t.manual.day = 31; }, 7007},
        {"November 30", [](TimeSetting &t) { t.manual.month = 11; t.manual.day = 30; }, 0},
        {"calendar not checked for NTP", [](TimeSetting &t) { t.type = 2; t.manual.year = 2013; }, 0},
        {"NTP with equal servers", [](TimeSetting &t) { t.type = 2; set(t.ntp.ntpServerLoc2, "pool.ntp.org"); }, 7014},
        {"manual with equal servers", [](TimeSetting &t) { set(t.ntp.ntpServerLoc2, "pool.ntp.org"); }, 0},
    });
    // clang-format on
}

// Every refusal in these records gives 1, so only the row name tells which field was wrong.
TEST_F(SystemChecks, SmallRecords)
{
    auto video = [](const VideoRecord &r) { return pl_setVideoRecord_check(&r, 0); };
    // The third word 6 sits just above the refused 5, and 31 is refused at the other end. In the
    // fourth word 29 is too small.
    expectCases<VideoRecord>({1, 0, 6, 180}, video,
                             {
                                 {"third word 5", [](VideoRecord &r) { r.value8 = 5; }, 1},
                                 {"third word 31", [](VideoRecord &r) { r.value8 = 31; }, 1},
                                 {"fourth word 29", [](VideoRecord &r) { r.value12 = 29; }, 1},
                                 {"second word 2", [](VideoRecord &r) { r.circulateEnabled = 2; }, 1},
                                 {"first word 2", [](VideoRecord &r) { r.enabled = 2; }, 1},
                             });
    // All three names must be filled in. An application name of 16 characters takes the whole
    // field, leaves no NUL and is refused.
    RtmpInform rtmp{};
    set(rtmp.hostName, "live.local");
    set(rtmp.appName, "app");
    set(rtmp.streamName, "cam");
    auto rtmpCheck = [](const RtmpInform &r) { return pl_setRtmpInform_check(&r, 0); };
    expectCases<RtmpInform>(rtmp, rtmpCheck,
                            {
                                {"no host", [](RtmpInform &r) { set(r.hostName, ""); }, 1},
                                {"no app", [](RtmpInform &r) { set(r.appName, ""); }, 1},
                                {"no stream", [](RtmpInform &r) { set(r.streamName, ""); }, 1},
                                {"app filling its field", [](RtmpInform &r) { fill(r.appName, 16); }, 1},
                            });
    LEDSetting led{3, 1};
    EXPECT_EQ(pl_LEDSetting_check(&led, 0), 0);
    // The first value stays as it was, so the refusal comes from this flag alone.
    led.off = 2;
    EXPECT_EQ(pl_LEDSetting_check(&led, 0), 1);
}

}  // namespace
