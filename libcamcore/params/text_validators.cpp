// Text validators: length bounds and forbidden character sets.
#include <stdio.h>
#include <string.h>

#include "param_validators.h"

namespace {

// These sets go to strpbrk, so order within them means nothing and one hit is enough to refuse the
// text. The validators below answer 0 for accepted text and nonzero for refused text. Each starts
// from the same rule: a null or empty string is accepted before a length or character is looked
// at.
const char kQuote[] = "\"'";
const char kGeneral[] = "[]<>#&|;?*\"'\\";
const char kUserName[] = "`#$^&*{}[];|/<>?\"'\\ ";
const char kAccount[] = "[]&|;<>*`#$^?/{}\"' ";
// The account set plus the dot, so "a.b" passes validateUserName but is refused as a DDNS user
// name.
const char kDdnsUser[] = "[]&|;<>*`#$^?/{}\"' .";
// Holds the characters of the general set and adds the space and : , / + = %.
const char kPassword[] = "[]&|:;<>?,/+=*%#\"'\\ ";
const char kExternalPassword[] = "/\"'\\";
const char kUPnP[] = "[]<>&|;?*\"'\\";
const char kDirectory[] = "%;";

bool empty(const char *t) { return !t || !*t; }
bool has_any(const char *t, const char *set) { return strpbrk(t, set) != nullptr; }
bool has_space(const char *t) { return strchr(t, ' ') != nullptr; }

// Counts bytes, not characters, so a UTF-8 letter may use up several. A negative min counts as 0
// and a negative max means no upper bound. Both bounds are inclusive: with 4 and 29, lengths 4 and
// 29 pass while 3 and 30 fail.
bool length_in(const char *t, int min, int max)
{
    size_t n = strlen(t);
    return n >= static_cast<size_t>(min < 0 ? 0 : min) && (max < 0 || n <= static_cast<size_t>(max));
}

}  // namespace

extern "C" {

int validateString(const char *t, int min, int max)
{
    if (empty(t))
        return 0;
    return !length_in(t, min, max) || has_any(t, kQuote);
}

int validateStringW(const char *t, int min, int max)
{
    if (empty(t))
        return 0;
    return !length_in(t, min, max) || has_any(t, kGeneral);
}

int validateStringNW(const char *t, int min, int max)
{
    if (empty(t))
        return 0;
    // The W check covers length and the general set; NW differs from it only in refusing spaces
    // too.
    return validateStringW(t, min, max) || has_space(t);
}

int validateFileName(const char *t) { return empty(t) ? 0 : validateString(t, 1, 64); }

int validateUserName(const char *t, int min, int max)
{
    if (empty(t))
        return 0;
    if (!length_in(t, min, max)) {
        printf("Email Account name length=%d\n", static_cast<int>(strlen(t)));
        return 1;
    }
    return has_any(t, kAccount);
}

int validateDDNSUserName(const char *t)
{
    if (empty(t))
        return 0;
    return !length_in(t, 1, 127) || has_any(t, kDdnsUser);
}

int validatePassword(const char *t)
{
    if (empty(t))
        return 0;
    // The length bound is applied inside validateStringNW; for example "abc" fails there because 3
    // is below 4.
    return validateStringNW(t, 4, 29) || has_any(t, kPassword);
}

int validateExternalPassword(const char *t) { return empty(t) ? 0 : has_any(t, kExternalPassword); }

int validateDynDnsPassword(const char *t)
{
    if (empty(t))
        return 0;
    return validateStringNW(t, 1, 127) || has_any(t, kPassword);
}

int validateTZOPassword(const char *t)
{
    if (empty(t))
        return 0;
    return validateStringNW(t, 16, 64) || has_any(t, kPassword);
}

int validateHostname(const char *t) { return validateStringNW(t, 1, 127); }
int validateSambaHostname(const char *t) { return validateStringNW(t, 1, 32); }
int validateEMAIL_REGX(const char *) { return 0; }
int validateTZODomainname(const char *t) { return validateStringNW(t, 1, 61) || validateEMAIL_REGX(t); }
int validateEmailAddress(const char *t) { return validateStringNW(t, 1, 61) || validateEMAIL_REGX(t); }
int validateTZOEmailAddress(const char *t) { return validateStringNW(t, 1, 61) || validateEMAIL_REGX(t); }

int validateUPnPname(const char *t)
{
    if (empty(t))
        return 0;
    return !length_in(t, 1, 127) || has_any(t, kUPnP) || has_space(t);
}

int validateShareDir(const char *t) { return empty(t) ? 0 : has_any(t, kDirectory); }

// The PPPoE and SSID checks answer with their own codes instead of 1, so callers must test for
// nonzero.
int validatePPPoEUsername(const char *t) { return !empty(t) && has_any(t, kUserName) ? 4006 : 0; }

int validatePPPoEPassword(const char *t)
{
    if (empty(t))
        return 0;
    return has_any(t, kGeneral) || has_space(t) || has_any(t, kPassword) ? 4007 : 0;
}

int validateSSID(const char *t) { return !empty(t) && validateStringW(t, 1, 16) ? 11005 : 0; }

}  // extern "C"
