// Field validators: character sets, length bounds, IPv4 forms, masks and
// whole-entry list matching.
#include <gtest/gtest.h>

#include <string>

#include "param_validators.h"

namespace {

struct TextCase {
    const char *name;
    int (*validate)(const char *);
    // A std::string, so that texts of an exact length can be made in the table. The validators get
    // its C string.
    std::string text;
    int expected;
};

// These wrappers give the validators one plain signature for the table and fix any extra
// arguments.
int hostname(const char *t) { return validateHostname(t); }
int password(const char *t) { return validatePassword(t); }
int external(const char *t) { return validateExternalPassword(t); }
int ddnsUser(const char *t) { return validateDDNSUserName(t); }
int upnp(const char *t) { return validateUPnPname(t); }
int shareDir(const char *t) { return validateShareDir(t); }
int tzoPassword(const char *t) { return validateTZOPassword(t); }
int email(const char *t) { return validateEmailAddress(t); }
int samba(const char *t) { return validateSambaHostname(t); }
int fileName(const char *t) { return validateFileName(t); }
// Binds the bounds 4 and 29, so an account of 3 characters is refused.
int account(const char *t) { return validateUserName(t, 4, 29); }
// Lengths 0 to 5 are allowed, which makes abcdef one character too long.
int string0to5(const char *t) { return validateString(t, 0, 5); }

TEST(TextValidators, CharacterSetsAndLengths)
{
    // Length limits are mostly tested on both sides, such as 127 and 128 characters for a host
    // name. The character sets differ between validators: a semicolon passes in an external
    // password but not in a share directory, so one validator cannot stand in for another.
    const TextCase cases[] = {
        {"hostname plain", hostname, "ntp.example.org", 0},
        {"hostname 127 chars", hostname, std::string(127, 'h'), 0},
        {"hostname 128 chars", hostname, std::string(128, 'h'), 1},
        {"hostname with space", hostname, "a b", 1},
        {"hostname with ;", hostname, "a;b", 1},
        {"hostname with backslash", hostname, "a\\b", 1},
        {"hostname keeps $ and backquote (argv callers)", hostname, "$(x)`y`", 0},
        {"password too short", password, "abc", 1},
        {"password shortest", password, "abcd", 0},
        {"password 29 chars", password, std::string(29, 'p'), 0},
        {"password 30 chars", password, std::string(30, 'p'), 1},
        {"password with colon", password, "ab:cd", 1},
        {"password with percent", password, "ab%cd", 1},
        {"password with plus", password, "ab+cd", 1},
        {"external password with ;", external, "a;b$c", 0},
        {"external password with /", external, "a/b", 1},
        {"external password with quote", external, "a'b", 1},
        {"ddns user with dot", ddnsUser, "john.doe", 1},
        {"ddns user plain", ddnsUser, "johndoe", 0},
        {"upnp with &", upnp, "cam&1", 1},
        {"upnp with # (not in its set)", upnp, "cam#1", 0},
        {"upnp with space", upnp, "cam 1", 1},
        {"upnp with $", upnp, "cam$1", 0},
        {"share dir with %", shareDir, "a%b", 1},
        {"share dir with ;", shareDir, "a;b", 1},
        {"share dir with space", shareDir, "my share", 0},
        {"tzo password 15 chars", tzoPassword, std::string(15, 't'), 1},
        {"tzo password 16 chars", tzoPassword, std::string(16, 't'), 0},
        {"email 61 chars", email, std::string(61, 'e'), 0},
        {"email 62 chars", email, std::string(62, 'e'), 1},
        {"samba host 33 chars", samba, std::string(33, 's'), 1},
        {"file name 64 chars", fileName, std::string(64, 'f'), 0},
        {"file name 65 chars", fileName, std::string(65, 'f'), 1},
        {"file name with quote", fileName, "a\"b", 1},
        {"account 3 chars", account, "abc", 1},
        {"account with /", account, "ab/cd", 1},
        {"account with space", account, "ab cd", 1},
        {"account with backslash", account, "ab\\cd", 0},
        {"string with quote", string0to5, "a'b", 1},
        {"string 6 chars", string0to5, "abcdef", 1},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(c.validate(c.text.c_str()), c.expected) << c.name;
}

// Empty text passes even where a minimum length applies, such as 4 for a password or 16 for a TZO
// password. A caller that needs a value has to test for empty text itself.
TEST(TextValidators, EmptyTextPassesEveryValidator)
{
    int (*const all[])(const char *) = {hostname,    password, external, ddnsUser, upnp,    shareDir,
                                        tzoPassword, email,    samba,    fileName, account, string0to5};
    for (auto validate : all)
        EXPECT_EQ(validate(""), 0);
    EXPECT_EQ(validatePPPoEUsername(""), 0);
    EXPECT_EQ(validatePPPoEPassword(""), 0);
    EXPECT_EQ(validateSSID(""), 0);
}

TEST(TextValidators, CodedTextValidators)
{
    // These validators return their own error code instead of a plain 1. An SSID gives 11005 both
    // for 17 characters and for a bad character, so the code does not tell which rule was broken.
    EXPECT_EQ(validatePPPoEUsername("a b"), 4006);
    EXPECT_EQ(validatePPPoEUsername("a$b"), 4006);
    EXPECT_EQ(validatePPPoEUsername("user1"), 0);
    EXPECT_EQ(validatePPPoEPassword("a:b"), 4007);
    EXPECT_EQ(validatePPPoEPassword("a#b"), 4007);
    EXPECT_EQ(validatePPPoEPassword("secret"), 0);
    EXPECT_EQ(validateSSID(std::string(16, 's').c_str()), 0);
    EXPECT_EQ(validateSSID(std::string(17, 's').c_str()), 11005);
    EXPECT_EQ(validateSSID("net;x"), 11005);
}

struct AddressCase {
    const char *text;
    // Expected results of the four validators for the same text. In this table the first three
    // agree on what they accept and differ only in their code: 4001, 4004 or 4005.
    int address, gateway, dns, multicast;
};

TEST(AddressValidators, UnicastAndMulticastForms)
{
    const AddressCase cases[] = {
        {"", 0, 0, 0, 0},
        {"0.0.0.0", 0, 0, 0, 1},
        {"192.168.1.10", 0, 0, 0, 1},
        {"223.255.255.254", 0, 0, 0, 1},
        {"127.0.0.1", 4001, 4004, 4005, 1},
        {"10.0.0.255", 4001, 4004, 4005, 1},
        {"10.0.0.0", 4001, 4004, 4005, 1},
        {"224.0.0.1", 4001, 4004, 4005, 0},
        {"239.255.255.255", 4001, 4004, 4005, 0},
        {"240.0.0.1", 4001, 4004, 4005, 1},
        {"10.0.256.1", 4001, 4004, 4005, 1},
        {"10.0.0", 4001, 4004, 4005, 1},
        {"host.example", 4001, 4004, 4005, 1},
    };
    for (const AddressCase &c : cases) {
        EXPECT_EQ(validateIpv4Address(c.text), c.address) << c.text;
        EXPECT_EQ(validateGateway(c.text), c.gateway) << c.text;
        EXPECT_EQ(validateDns(c.text), c.dns) << c.text;
        EXPECT_EQ(validateMulticastIPAddress(c.text), c.multicast) << c.text;
    }
}

TEST(AddressValidators, SubnetMaskMustBeContiguous)
{
    const struct {
        const char *mask;
        int expected;
    } cases[] = {
        {"", 0},           {"255.255.255.0", 0},    {"255.255.255.255", 0},  {"255.255.254.0", 0},
        {"255.0.0.0", 0},  {"255.255.0.255", 4003}, {"255.128.255.0", 4003}, {"255.255.255.1", 4003},
        {"0.0.0.0", 4003}, {"254.0.0.0", 4003},     {"255.255.255", 4003},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateSubnetMask(c.mask), c.expected) << c.mask;
}

TEST(AddressValidators, GatewayInSubnetAndFilterRanges)
{
    EXPECT_EQ(subnet_check("192.168.1.10", "255.255.255.0", "192.168.1.1"), 0);
    EXPECT_EQ(subnet_check("192.168.1.10", "255.255.255.0", "192.168.2.1"), 1);
    EXPECT_EQ(subnet_check("192.168.1.10", "255.255.0.0", "192.168.2.1"), 0);
    EXPECT_EQ(subnet_check("x", "255.255.255.0", "192.168.1.1"), 4001);
    // Empty text counts as an error here although validateSubnetMask() and validateGateway()
    // accept it, because nothing can be compared without all three values. The code names the
    // faulty argument.
    EXPECT_EQ(subnet_check("192.168.1.10", "", "192.168.1.1"), 4003);
    EXPECT_EQ(subnet_check("192.168.1.10", "255.255.255.0", ""), 4004);

    // Returns 0 when the first address is not above the second, with equal addresses allowed.
    EXPECT_EQ(compareIP("10.0.0.4", "10.0.0.5"), 0);
    EXPECT_EQ(compareIP("10.0.0.5", "10.0.0.5"), 0);
    EXPECT_EQ(compareIP("10.0.0.5", "10.0.0.4"), 1);
    EXPECT_EQ(compareIP("10.0.0.5", "10.0.1.9"), 1);
    // An open end passes on either side, so a range may be given by one address only.
    EXPECT_EQ(compareIP("", "10.0.0.1"), 0);
    EXPECT_EQ(compareIP("10.0.0.1", ""), 0);
}

TEST(ListValidators, EntriesMatchOnlyAsAWhole)
{
    EXPECT_EQ(validateValue("2048", 2048), 0);
    EXPECT_EQ(validateValue("5,10,15,30", 15), 0);
    // The digit 1 occurs inside 10 and 15 but is no entry of its own, so a plain substring search
    // would wrongly accept it. The 0 below is the same trap at the end of 10 and 30.
    EXPECT_EQ(validateValue("5,10,15,30", 1), 1);
    EXPECT_EQ(validateValue("5,10,15,30", 0), 1);
    // An empty list holds no value, so even 0 is refused.
    EXPECT_EQ(validateValue("", 0), 1);

    // The height comes before the width in the call, but the list has the width first: 240 and 320
    // match the entry 320x240.
    EXPECT_EQ(validateResolution("640x480,320x240", 240, 320), 0);
    // Would look for 20x240, which is only the tail of 320x240. The next line tries the same with
    // 0x400 inside 1280x400.
    EXPECT_EQ(validateResolution("640x480,320x240", 240, 20), 1);
    EXPECT_EQ(validateResolution("1280x400", 400, 0), 1);
    // The size 160x112 is accepted whatever the list says, even when the list is empty.
    EXPECT_EQ(validateResolution("640x480", 112, 160), 0);
    EXPECT_EQ(validateResolution("", 112, 160), 0);

    EXPECT_EQ(validateVideoCodecType("H264,MJPEG", "MJPEG"), 0);
    // H26 is the start of one entry, and JPEG below is the end of another. Neither is a whole
    // entry, and an empty name is refused too.
    EXPECT_EQ(validateVideoCodecType("H264,MJPEG", "H26"), 1);
    EXPECT_EQ(validateVideoCodecType("H264,MJPEG", "JPEG"), 1);
    EXPECT_EQ(validateVideoCodecType("H264,MJPEG", ""), 1);
    EXPECT_EQ(validateVideoCodecType("H264", "H264"), 0);
}

TEST(ListValidators, AudioCodecsWidthsAndTimeZones)
{
    // The first argument names a codec family and the second one of its stream formats, so the two
    // texts need not look alike: PCMU belongs to G711, but G726-16 does not.
    EXPECT_EQ(validateAudioCodecType("G711", "PCMU"), 0);
    EXPECT_EQ(validateAudioCodecType("G711", "G726-16"), 1);
    EXPECT_EQ(validateAudioCodecType("G726", "G726-40"), 0);
    EXPECT_EQ(validateAudioCodecType("AMR", "AMR-MR122"), 0);
    EXPECT_EQ(validateAudioCodecType("AAC", "AUTO"), 1);

    EXPECT_EQ(validateWidth(640), 0);
    EXPECT_EQ(validateWidth(641), 1);
    EXPECT_EQ(validateHeight(800), 0);
    // A height of 480 is refused while 800 passes, so this is not a simple upper limit.
    EXPECT_EQ(validateHeight(480), 1);

    // Two notations are accepted, the display name with its offset and the POSIX form. An unknown
    // name gives 7012.
    EXPECT_EQ(validateTimeZone("(UTC+08:00) Taipei"), 0);
    EXPECT_EQ(validateTimeZone("CET-1CEST"), 0);
    EXPECT_EQ(validateTimeZone("Mars"), 7012);
}

TEST(NumberValidators, RangesPortsAndCodes)
{
    // Both ends of the range belong to it: 5 passes for 0 to 5, while 6 and -1 do not.
    EXPECT_EQ(validateRange(5, 0, 5, 0), 0);
    EXPECT_EQ(validateRange(6, 0, 5, 0), 1);
    EXPECT_EQ(validateRange(-1, 0, 5, 0), 1);
    // A port passes if it equals the default, here 80, or lies from 1024 to 65535. So 81 is
    // refused even though it is next to the default.
    EXPECT_EQ(validatePort(80, 80, 1024, 65535), 0);
    EXPECT_EQ(validatePort(81, 80, 1024, 65535), 1);
    EXPECT_EQ(validatePort(1024, 80, 1024, 65535), 0);

    const struct {
        int (*validate)(int);
        // An accepted value, a refused one and the code for the refusal. Operation mode accepts 4
        // but refuses 3, so a larger number is not always the bad one.
        int good, bad, code;
    } coded[] = {
        {validateYear, 2038, 2039, 7005}, {validateMonth, 12, 0, 7006},          {validateDay, 31, 32, 7007},
        {validateHour, 24, 25, 7008},     {validateMinute, 59, 60, 7009},        {validateSec, 0, -1, 7010},
        {validateWifiMode, 1, 2, 11002},  {validateOperationMode, 4, 3, 11003},  {validateWifiChannel, 11, 12, 11004},
        {validatepreamble, 0, 2, 11006},  {validateAuthentication, 1, 2, 11009}, {validateAddressType, 3, 4, 4002},
    };
    for (const auto &c : coded) {
        EXPECT_EQ(c.validate(c.good), 0) << c.good;
        EXPECT_EQ(c.validate(c.bad), c.code) << c.bad;
    }
    // Kept out of the table because a refusal gives a plain 1 rather than a code. Zero is refused
    // here, unlike in the check for seconds.
    EXPECT_EQ(validateMillisecond(0), 1);
    EXPECT_EQ(validateMillisecond(3), 0);
}

}  // namespace
