// Checks of the notification targets, alarm buffering, event rules, digital
// I/O, motion detection and the lights.
#include <string.h>

#include "check_rules.h"
#include "param_checks.h"
#include "result_codes.h"

using params::outside;
using params::word_at;

namespace {

// FAIL_TEXT looks for the terminator before it calls the validator, so no validator here is given
// a field that runs past its end.
int email_server_check(const EmailServer &s)
{
    FAIL_IF(outside(s.authenticationMode, 0, 2), 5038);
    FAIL_IF(validatePort(s.portNo, 25, 1025, 65534), 5039);
    FAIL_TEXT(s.smtpServerHostName, validateHostname(s.smtpServerHostName), 5040);
    FAIL_TEXT(s.accountName, validateUserName(s.accountName, 1, 64), 5041);
    FAIL_TEXT(s.password, validateExternalPassword(s.password), 5042);
    return 0;
}

int ftp_server_check(const FTPServer &s)
{
    // Must come first: the else branch below treats every value other than 1 as an IP address.
    FAIL_IF(outside(s.addressType, 0, 1), 5020);
    if (s.addressType == 1)
        FAIL_TEXT(s.hostname, validateHostname(s.hostname), 5021);
    else
        FAIL_TEXT(s.ipAddress, validateIpv4Address(s.ipAddress), 5022);
    FAIL_IF(validatePort(s.portNo, 21, 1025, 65534), 5024);
    FAIL_TEXT(s.accountName, validateUserName(s.accountName, 1, 64), 5025);
    FAIL_TEXT(s.password, validateExternalPassword(s.password), 5026);
    FAIL_IF(outside(s.passiveModeEnabled, 0, 1), 5045);
    return 0;
}

const int kMotionRegions = 5;

}  // namespace

extern "C" {

// The secondary server is held to the same rules with no switch to skip it. Both share the same
// codes, so a result does not tell which server failed.
int pl_EmailSetting_check(const EmailSetting *r, int)
{
    if (int rc = email_server_check(r->primary))
        return rc;
    return email_server_check(r->secondary);
}

int pl_FTPSetting_check(const FTPSetting *r, int)
{
    if (int rc = ftp_server_check(r->primary))
        return rc;
    return ftp_server_check(r->secondary);
}

int pl_AlarmMediaInfo_check(const AlarmMediaInfo *r, int)
{
    // The upper limits are read from the store on each call, and an absent key makes the limit 0.
    FAIL_IF(outside(r->preAlarmInterval, 0, params::stored_int("ModuleInfo.Maximum_preAlarm")), 5048);
    FAIL_IF(outside(r->postAlarmInterval, 0, params::stored_int("ModuleInfo.Maximum_postAlarm")), 5049);
    FAIL_IF(outside(r->maxBufferSize, 128, params::stored_int("ModuleInfo.Maximum_Video_Clip")), 5046);
    return RC_OK;
}

int pl_Samba_check(const SambaSetting *r, int)
{
    FAIL_IF(outside(r->addressType, 0, 1), 5055);
    // Only the address form in use is checked; the other field may hold anything.
    if (r->addressType == 1)
        FAIL_TEXT(r->hostDns, validateSambaHostname(r->hostDns), 5050);
    if (r->addressType == 0)
        FAIL_TEXT(r->ipAddress, validateIpv4Address(r->ipAddress), 5051);
    FAIL_TEXT(r->userName, validateUserName(r->userName, 1, 16), 5053);
    FAIL_TEXT(r->password, validateExternalPassword(r->password), 5054);
    FAIL_TEXT(r->shareDIR, validateShareDir(r->shareDIR), 5057);
    return RC_OK;
}

int pl_EventHttp_check(const EventHttpSetting *r, int)
{
    const EventHttpTransport &t = r->transport;
    FAIL_IF(params::unterminated(t.destURL) || params::unterminated(t.destMsg), 1);
    FAIL_IF(params::unterminated(t.username), 1);
    // strlen runs only once the terminator has been found, and 16 characters is the longest
    // password accepted.
    FAIL_TEXT(t.password, strlen(t.password) > 16, 1);
    return RC_OK;
}

int pl_updateEventRule_check(const EventRuleSetting *rule, int)
{
    FAIL_IF(outside(rule->enabled, 0, 1), 5033);
    FAIL_TEXT(rule->token, validateString(rule->token, 0, 128), 5034);
    return RC_OK;
}

int pl_GPIOSetting_check(int, const GPIOSetting *r, int)
{
    // Only the first input and the first output are looked at. Their trigger values do not
    // overlap: 0 or 1 for the input, 2 or 3 for the output.
    FAIL_IF(outside(r->DIList.DIEntry[0].triggerType, 0, 1), 12002);
    FAIL_IF(outside(r->DOList.DOEntry[0].triggerType, 2, 3), 12002);
    return RC_OK;
}

int pl_setDOStatus_check(const DOStatusSetting *r, int)
{
    // The match is exact and case-sensitive, so "High" is refused.
    FAIL_TEXT(r->status, strcmp(r->status, "high") != 0 && strcmp(r->status, "low") != 0, 12002);
    return RC_OK;
}

int pl_MotionDetection_check(const MDEntry *r, int)
{
    FAIL_IF(outside(r->enabled, 0, 1), 10001);
    FAIL_IF(outside(r->channelIndex, 1, 5), 10002);
    FAIL_IF(r->detectionInterval == 0, 10003);
    // All five entries are checked whatever the list size says, so unused ones must also hold
    // values from 1 to 100. pl_cmp_MotionDetection, in contrast, stops at the listed count.
    for (int i = 0; i < kMotionRegions; i++) {
        const MDRegionEntry &region = r->MDRList.regionEntry[i];
        FAIL_IF(outside(region.sensitivity, 1, 100), 10004);
        FAIL_IF(outside(region.threshold, 1, 100), 10005);
    }
    return RC_OK;
}

int pl_setPirsensorSetting_check(const PIRSensor *r, int)
{
    // Both words fail with the same code, so one condition covers them.
    FAIL_IF(outside(word_at(r, 0), 1, 10) || outside(word_at(r, 4), 0, 1), 1);
    return RC_OK;
}

int pl_updateWhiteLEDSetting_check(const LightEntry *r, int)
{
    FAIL_IF(outside(word_at(r, 16), 1, 3), 1);
    FAIL_IF(outside(word_at(r, 28), 1, 10), 1);
    int32_t level = word_at(r, 20);
    // Accepts 1 and the tens from 10 to 100. 15 fails because it leaves a remainder of 5, and 1
    // needs its own exception.
    FAIL_IF(outside(level, 1, 100) || (level != 1 && level % 10 != 0), 1);
    // Only 0 and 2 pass; a range test would also let 1 through.
    FAIL_IF(word_at(r, 24) != 0 && word_at(r, 24) != 2, 1);
    return RC_OK;
}

int pl_setWhiteLedCTL_check(const LightCTL *r, int)
{
    int32_t step = word_at(r, 4);
    // The step must be even, from 0 to 10. The range test is still needed, as -2 and 12 are even
    // too.
    FAIL_IF(word_at(r, 0) != 1 || outside(step, 0, 10) || step % 2 != 0, 1);
    return RC_OK;
}

}  // extern "C"
