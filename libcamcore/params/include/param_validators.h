/* Field validators of the parameter layer: ranges, ports, IPv4 addresses,
 * masks, lists of allowed values and texts with forbidden characters.
 *
 * Every validator returns 0 when the value is valid; otherwise 1 unless a
 * result code is documented.  An empty text passes every text validator;
 * the checks test emptiness separately where a value is required.  Text
 * lengths are bytes up to the terminating NUL.
 */
#ifndef PARAM_VALIDATORS_H
#define PARAM_VALIDATORS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when value < low or value > high.  The fourth argument is not read. */
int validateRange(int value, int low, int high, int unused);
/* 0 when port equals def, else validateRange(port, low, high). */
int validatePort(int port, int def, int low, int high);

int validateString(const char *text, int min, int max);   /* no quotes */
int validateStringW(const char *text, int min, int max);  /* no general symbols */
int validateStringNW(const char *text, int min, int max); /* ... and no space */
int validateFileName(const char *text);                   /* validateString 1..64 */
int validateUserName(const char *text, int min, int max);
int validateDDNSUserName(const char *text);
int validatePassword(const char *text);
int validateExternalPassword(const char *text);
int validateDynDnsPassword(const char *text);
int validateTZOPassword(const char *text);
int validateHostname(const char *text);
int validateSambaHostname(const char *text);
int validateTZODomainname(const char *text);
int validateEmailAddress(const char *text);
int validateTZOEmailAddress(const char *text);
int validateEMAIL_REGX(const char *text); /* accepts everything */
int validateUPnPname(const char *text);
int validateShareDir(const char *text);
int validatePPPoEUsername(const char *text); /* 4006 */
int validatePPPoEPassword(const char *text); /* 4007 */

/* Four numbers a.b.c.d: unicast (a 1..223, d 1..254), multicast (a 224..239,
 * d 1..255), mask (a 255; b, c, d one of 0,128,...,254,255). */
int validateIP_REGX_1(const char *text);
int validateIP_REGX_2(const char *text);
int validateIP_REGX_MASK(const char *text);
int validateIpv4Address(const char *text); /* 4001 */
int validateGateway(const char *text);     /* 4004 */
int validateDns(const char *text);         /* 4005 */
int validateMulticastIPAddress(const char *text);
int validateSubnetMask(const char *text); /* 4003, contiguous masks only */
int validateAddressType(int value);       /* 4002 */
/* 4001, 4003 or 4004 for an address, mask or gateway that is not four
 * numbers; otherwise 0 when the gateway lies in the subnet, 1 when not. */
int subnet_check(const char *address, const char *mask, const char *gateway);
/* Range of a filter entry: with both texts non-empty, the first three
 * numbers equal and start's last number not above end's.  0 or 1. */
int compareIP(const char *start, const char *end);

int validateYear(int value);   /* 7005 */
int validateMonth(int value);  /* 7006 */
int validateDay(int value);    /* 7007 */
int validateHour(int value);   /* 7008 (24 passes) */
int validateMinute(int value); /* 7009 */
int validateSec(int value);    /* 7010 */
int validateMillisecond(int value);
int validatePositiveInt(int value);
int validateActions(int value);
int validateRtsThresold(int value);
int validateFragmentationThreshold(int value);

int validateWifiMode(int value);       /* 11002 */
int validateOperationMode(int value);  /* 11003 */
int validateWifiChannel(int value);    /* 11004 */
int validateSSID(const char *text);    /* 11005 */
int validatepreamble(int value);       /* 11006 */
int validateAuthentication(int value); /* 11009 */

/* Lists are comma-separated; an entry matches only as a whole. */
int parseString(const char *list, const char *entry); /* 0 when entry is listed */
int validateValue(const char *list, int value);
int validateVideoCodecType(const char *list, const char *codec);
int validateResolution(const char *list, int height, int width);
int validateWidth(int value);
int validateHeight(int value);
int validateAudioCodecType(const char *codec, const char *subtype);
int validateTimeZone(const char *text); /* 7012 */

#ifdef __cplusplus
}
#endif

#endif
