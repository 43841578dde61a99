// Checks of users, web and streaming ports, file names, logging and time.
#include <stdio.h>
#include <string.h>

#include "check_rules.h"
#include "param_checks.h"
#include "result_codes.h"

using params::outside;

namespace {

// The match is exact and case-sensitive: "Admin" is not reserved.
bool reserved_user(const char *name) { return strcmp(name, "admin") == 0 || strcmp(name, "root") == 0; }

// A file named by the front end is looked up in the daemon's own folder, so
// only a plain base name is acceptable.
bool base_name(const char *name)
{
    // "fw.bin" passes while "a/fw.bin" and ".." fail. An empty name passes this test too.
    return strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The array reference keeps the field's width of 64 known. base_name scans up to the NUL, so it
// must follow the text check. Both failures return the caller's code.
int file_name_check(const char (&name)[64], int code)
{
    FAIL_TEXT(name, validateFileName(name), code);
    FAIL_IF(!base_name(name), code);
    return 0;
}

bool leap_year(int y)
{
    // 2000 is leap here and 2024 by the last line; 1900 fails both tests. 3200 is excluded here
    // and, being a multiple of 100, also fails below, so its February has 28 days.
    if (y % 400 == 0 && y % 3200 != 0)
        return true;
    return y % 4 == 0 && y % 100 != 0;
}

int days_in_month(int month, int year)
{
    // The default also catches months outside 1 to 12, so the month has to be validated before the
    // call.
    switch (month) {
    case 2: return leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

}  // namespace

extern "C" {

int pl_addUser_check(int, const UserSetting *u, int)
{
    FAIL_IF(outside(u->index, 0, 9999), 8004);
    FAIL_TEXT(u->username, validateUserName(u->username, 4, 29), 8001);
    FAIL_TEXT(u->password, validatePassword(u->password), 8002);
    FAIL_IF(outside(u->privilege, 0, 2), 8003);
    // Reserved names cannot be added, but pl_updateUser_check accepts them under a privilege rule.
    FAIL_IF(reserved_user(u->username), 8001);
    // This test must stand before the two single ones; after them it could never be reached.
    FAIL_IF(!*u->username && !*u->password, 1);
    FAIL_IF(!*u->username, 8001);
    FAIL_IF(!*u->password, 8002);
    return RC_OK;
}

int pl_updateUser_check(int, const UserSetting *u, int)
{
    FAIL_IF(outside(u->index, 0, 9999), 8004);
    FAIL_TEXT(u->username, validateUserName(u->username, 4, 29), 8001);
    FAIL_TEXT(u->password, validatePassword(u->password), 8002);
    // A reserved account must keep privilege 1: "admin" with privilege 0 or 2 gives 8003, although
    // both values are in range.
    FAIL_IF(outside(u->privilege, 0, 2) || (reserved_user(u->username) && u->privilege != 1), 8003);
    FAIL_IF(!*u->username, 8001);
    FAIL_IF(!*u->password, 8002);
    return RC_OK;
}

int pl_deleteUser_check(int, const UserSetting *u, int)
{
    FAIL_IF(outside(u->index, 0, 9999), 8004);
    // Reserved accounts cannot be deleted, and they answer with the same code as a malformed name.
    // The password and privilege are not looked at.
    FAIL_TEXT(u->username, validateUserName(u->username, 4, 29) || reserved_user(u->username), 8001);
    return RC_OK;
}

int pl_HTTP_check(int, const HTTPSetting *r, int)
{
    FAIL_IF(outside(r->enabled, 0, 1), 8005);
    FAIL_IF(validatePort(r->port, 80, 1024, 65535), 8006);
    return RC_OK;
}

int pl_HTTPS_check(int, const HTTPSSetting *r, int)
{
    FAIL_IF(outside(r->enabled, 0, 1), 8007);
    FAIL_IF(validatePort(r->port, 443, 1024, 65535), 8008);
    return RC_OK;
}

// Covers what neither single check can see, a clash between the two records. It does not repeat
// their range tests, so pl_HTTP_check and pl_HTTPS_check should run first.
int pl_HTTP_HTTPS_Port_check(const HTTPSetting *http, const HTTPSSetting *https)
{
    // The web ports come from the records being set, but the RTSP port comes from the store.
    int rtsp = params::stored_int("RTSPSetting.port");
    FAIL_IF(!http->enabled && !https->enabled, 8011);
    // The ports must differ even when one of the two services is disabled.
    FAIL_IF(http->port == https->port, 8012);
    FAIL_IF(http->port == rtsp, 8006);
    FAIL_IF(https->port == rtsp, 8008);
    return RC_OK;
}

int pl_setRtsp_check(int, const RTSPSetting *r, int)
{
    // Port 554 lies below the general range, so it is accepted here, before the range test and the
    // comparisons with the stored web ports.
    if (r->port == 554)
        return RC_OK;
    FAIL_IF(outside(r->port, 1024, 65534), 1031);
    FAIL_IF(r->port == params::stored_int("HTTPSetting.port"), 1031);
    FAIL_IF(r->port == params::stored_int("HTTPSSetting.port"), 1031);
    return RC_OK;
}

int pl_importFile_check(int, const FileNameRecord *f, int) { return file_name_check(f->name, 1); }

int pl_upgradeFirmware_check(int, const FirmwareUpgradeRecord *f, int) { return file_name_check(f->name, 7022); }

int pl_SyslogSetting_check(int, const SyslogSetting *r, int)
{
    FAIL_IF(outside(r->localLogLevel, 0, 7), 7027);
    FAIL_IF(outside(r->useRemoteLog, 0, 1), 7028);
    FAIL_IF(outside(r->addressingFormatType, 0, 1), 7030);
    // The format type picks the validator: 1 means a host name, 0 an IPv4 address. The address is
    // checked even when useRemoteLog is 0.
    FAIL_TEXT(r->remoteServerAddress,
              r->addressingFormatType == 1 ? validateHostname(r->remoteServerAddress)
                                           : validateIpv4Address(r->remoteServerAddress),
              7031);
    // Unlike the fields above, a bad port prints a line and returns the general RC_FAILURE instead
    // of a code of its own.
    if (validatePort(r->remoteServerPort, 514, 1025, 65535)) {
        printf("==rc!= RC_OK\n");
        return RC_FAILURE;
    }
    return RC_OK;
}

int formatCheckSTimeSetting(const TimeSetting *r)
{
    FAIL_IF(outside(r->type, 0, 2), 7003);
    FAIL_IF(outside(r->enableDST, 0, 1), 7004);
    FAIL_IF(outside(r->timezoneID, 1, 25), 7012);
    // The manual date and the NTP names are checked whatever the type. Each part is judged alone,
    // so day 31 is not yet compared with its month.
    if (int rc = validateYear(r->manual.year))
        return rc;
    if (int rc = validateMonth(r->manual.month))
        return rc;
    if (int rc = validateDay(r->manual.day))
        return rc;
    if (int rc = validateHour(r->manual.hour))
        return rc;
    if (int rc = validateMinute(r->manual.minute))
        return rc;
    if (int rc = validateSec(r->manual.second))
        return rc;
    FAIL_TEXT(r->ntp.ntpServerLoc1, validateHostname(r->ntp.ntpServerLoc1), 7013);
    FAIL_TEXT(r->ntp.ntpServerLoc2, validateHostname(r->ntp.ntpServerLoc2), 7014);
    return 0;
}

int pl_TimeSetting_check(int, const TimeSetting *r, int)
{
    if (int rc = formatCheckSTimeSetting(r))
        return rc;
    // Only type 1 compares the day with its month: 31 April gives 31 > 30 and fails with 7007,
    // while 29 February passes for 2024 but not for 2023.
    if (r->type == 1)
        FAIL_IF(r->manual.day > days_in_month(r->manual.month, r->manual.year), 7007);
    if (r->type == 2) {
        const char *a = r->ntp.ntpServerLoc1, *b = r->ntp.ntpServerLoc2;
        // Two identical server names fail on the second one's code; leaving either empty is
        // accepted.
        FAIL_IF(*a && *b && strcmp(a, b) == 0, 7014);
    }
    return RC_OK;
}

int pl_setVideoRecord_check(const VideoRecord *r, int)
{
    using params::word_at;
    // The fields are reached by offset, not by name, so a change to the layout of VideoRecord must
    // be matched here. All four failures return 1.
    FAIL_IF(outside(word_at(r, 8), 6, 30), 1);
    FAIL_IF(outside(word_at(r, 12), 30, 180), 1);
    FAIL_IF(outside(word_at(r, 4), 0, 1), 1);
    FAIL_IF(outside(word_at(r, 0), 0, 1), 1);
    return RC_OK;
}

int pl_setRtmpInform_check(const RtmpInform *r, int)
{
    // The only content rule for these three texts is that they are not empty; the form of the host
    // name is not tested.
    FAIL_TEXT(r->hostName, !*r->hostName, 1);
    FAIL_TEXT(r->appName, !*r->appName, 1);
    FAIL_TEXT(r->streamName, !*r->streamName, 1);
    return RC_OK;
}

int pl_LEDSetting_check(const LEDSetting *r, int)
{
    FAIL_IF(outside(r->off, 0, 1), 1);
    return RC_OK;
}

}  // extern "C"
