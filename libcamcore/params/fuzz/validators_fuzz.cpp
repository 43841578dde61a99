// The parameter checks' text validators on any text: addresses, masks,
// gateways, host names, e-mail addresses, user names and passwords, share
// folders, SSIDs, time zones and the comma-separated value lists.  The input
// is up to three newline-separated texts (an address, a mask and a gateway;
// a list and its entry; a range's two ends).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "param_validators.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    std::string input((char const *)data, size);
    std::string part[3];
    size_t from = 0;
    for (std::string &p : part) {
        size_t end = input.find('\n', from);
        if (end == std::string::npos)
            end = input.size();
        p = input.substr(from, end - from);
        from = end < input.size() ? end + 1 : end;
    }
    char const *a = part[0].c_str();  // texts end at their first NUL, as in a record
    char const *b = part[1].c_str();
    char const *c = part[2].c_str();
    int n = atoi(b);

    int (*const texts[])(char const *) = {
        validateFileName,       validateDDNSUserName, validatePassword,           validateExternalPassword,
        validateDynDnsPassword, validateTZOPassword,  validateHostname,           validateSambaHostname,
        validateTZODomainname,  validateEmailAddress, validateTZOEmailAddress,    validateEMAIL_REGX,
        validateUPnPname,       validateShareDir,     validatePPPoEUsername,      validatePPPoEPassword,
        validateIP_REGX_1,      validateIP_REGX_2,    validateIP_REGX_MASK,       validateIpv4Address,
        validateGateway,        validateDns,          validateMulticastIPAddress, validateSubnetMask,
        validateSSID,           validateTimeZone};
    for (auto check : texts)
        (void)check(a);
    (void)validateString(a, 0, n);
    (void)validateStringW(a, 1, 64);
    (void)validateStringNW(a, n, 32);
    (void)validateUserName(a, 1, n);
    (void)subnet_check(a, b, c);
    (void)compareIP(a, b);
    (void)parseString(a, b);
    (void)validateValue(a, n);
    (void)validateVideoCodecType(a, b);
    (void)validateResolution(a, n, atoi(c));
    (void)validateAudioCodecType(a, b);
    return 0;
}
