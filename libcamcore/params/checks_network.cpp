// Checks of the network interfaces, UPnP, QoS, dynamic DNS, the IP filter
// and the wireless settings.
#include <string.h>

#include "check_rules.h"
#include "param_checks.h"
#include "result_codes.h"

using params::outside;

namespace {

bool filled(const char *t) { return *t != '\0'; }

// Entries the filter check reads: the first ten of the list in use.
const int kCheckedFilterEntries = 10;

// The addresses are checked even when the entry's enabled flag is 0, so a malformed but disabled
// entry still fails the whole filter.
int filter_entry_check(const IPFilterEntry &e)
{
    FAIL_IF(outside(e.enabled, 0, 1), 4022);
    FAIL_TEXT(e.startIP, validateIpv4Address(e.startIP), 4023);
    FAIL_TEXT(e.endIP, validateIpv4Address(e.endIP), 4024);
    // The comparison runs last because it needs two addresses that have already passed on their
    // own. A nonzero result is reported with the start address's code, 4023, not the end address's
    // 4024.
    FAIL_IF(compareIP(e.startIP, e.endIP), 4023);
    return 0;
}

}  // namespace

extern "C" {

// Judges each field alone; conflicts between fields are left to pl_BasicNetwork_check, which calls
// this first.
int formatCheckSBasicNetworkSetting(const BasicNetworkSetting *r)
{
    FAIL_IF(validateAddressType(r->addressType), 4002);
    FAIL_TEXT(r->ipv4Address, validateIpv4Address(r->ipv4Address), 4001);
    FAIL_TEXT(r->subnetMask, validateSubnetMask(r->subnetMask), 4003);
    FAIL_TEXT(r->gatewayAddress, validateGateway(r->gatewayAddress), 4004);
    FAIL_TEXT(r->dnsAddress1, validateDns(r->dnsAddress1), 4005);
    FAIL_TEXT(r->dnsAddress2, validateDns(r->dnsAddress2), 4005);
    // The PPPoE credentials count only for address type 2; for other types their content is
    // ignored.
    if (r->addressType == 2) {
        FAIL_TEXT(r->pppoe.username, validatePPPoEUsername(r->pppoe.username), 4006);
        FAIL_TEXT(r->pppoe.password, validatePPPoEPassword(r->pppoe.password), 4007);
    }
    return 0;
}

int pl_BasicNetwork_check(int, const BasicNetworkSetting *r, int)
{
    // The format check has to come first, since the strcmp and subnet_check calls below need
    // terminated, well-formed texts.
    if (int rc = formatCheckSBasicNetworkSetting(r))
        return rc;
    const char *ip = r->ipv4Address, *mask = r->subnetMask, *gw = r->gatewayAddress;
    // An address equal to the gateway is blamed on the gateway, 4004. The filled tests keep two
    // empty fields from counting as equal.
    FAIL_IF(filled(ip) && filled(gw) && strcmp(ip, gw) == 0, 4004);
    const char *dns1 = r->dnsAddress1, *dns2 = r->dnsAddress2;
    FAIL_IF(filled(dns1) && filled(dns2) && strcmp(dns1, dns2) == 0 && strcmp(dns1, "0.0.0.0") != 0, 4005);
    if (strcmp(gw, "0.0.0.0") != 0 && filled(ip) && filled(mask) && filled(gw)) {
        int rc = subnet_check(ip, mask, gw);
        // Result 1 of subnet_check is translated to 4026; other nonzero results are returned
        // unchanged by the next line.
        FAIL_IF(rc == 1, 4026);
        FAIL_IF(rc, rc);
    }
    return RC_OK;
}

int pl_UPnP_check(int, const UPnPSetting *r, int)
{
    FAIL_IF(outside(r->enabled, 0, 1), 4009);
    FAIL_TEXT(r->name, validateUPnPname(r->name), 4025);
    return RC_OK;
}

int pl_Qos_check(int, const QosSetting *r, int)
{
    // A DSCP value has six bits, hence the limit of 63. The four fields share code 4031, so the
    // result does not name the one that failed.
    const int32_t values[] = {r->videoDSCP, r->audioDSCP, r->eventDSCP, r->managementDSCP};
    for (int32_t v : values)
        FAIL_IF(outside(v, 0, 63), 4031);
    return RC_OK;
}

// All three providers are checked whatever their enabled flags say, so a malformed host name of a
// disabled provider still fails the record.
int pl_DDNS_check(int, const DDNSSetting *r, int)
{
    FAIL_IF(outside(r->dyndnsEnabled, 0, 1), 4011);
    FAIL_IF(outside(r->tzodnsEnabled, 0, 1), 4012);
    FAIL_IF(outside(r->dyndns.wildcardEnabled, 0, 1), 4013);
    FAIL_TEXT(r->dyndns.hostname, validateHostname(r->dyndns.hostname), 4014);
    FAIL_TEXT(r->dyndns.username, validateDDNSUserName(r->dyndns.username), 4015);
    FAIL_TEXT(r->dyndns.password, validateDynDnsPassword(r->dyndns.password), 4016);
    FAIL_TEXT(r->tzodns.hostname, validateTZODomainname(r->tzodns.hostname), 4017);
    FAIL_TEXT(r->tzodns.username, validateTZOEmailAddress(r->tzodns.username), 4018);
    FAIL_TEXT(r->tzodns.password, validateTZOPassword(r->tzodns.password), 4019);
    FAIL_IF(outside(r->noipdnsEnabled, 0, 1), 4027);
    FAIL_TEXT(r->noipdns.hostname, validateHostname(r->noipdns.hostname), 4028);
    FAIL_TEXT(r->noipdns.username, validateEmailAddress(r->noipdns.username), 4029);
    FAIL_TEXT(r->noipdns.password, validatePassword(r->noipdns.password), 4030);
    return RC_OK;
}

int pl_EthernetSetting_check(int, const ETHSetting *r, int) { return outside(r->mediaType, 0, 6) ? 4009 : 0; }

int pl_IPFilter_check(int, const IPFilterSetting *r, int)
{
    FAIL_IF(outside(r->enabled, 0, 1), 4020);
    FAIL_IF(outside(r->permissionType, 0, 1), 4021);
    // Only the list in use is read, so errors in the other one go unreported. The range test above
    // matters here, as any value but 1 would select denyList.
    const IPFilterList &list = r->permissionType == 1 ? r->allowList : r->denyList;
    for (int i = 0; i < kCheckedFilterEntries; i++)
        if (int rc = filter_entry_check(list.filterEntry[i]))
            return rc;
    return RC_OK;
}

int formatcheckSWIFISetting(const WIFISetting *r)
{
    // The wireless validators return the result code themselves, so a nonzero value is passed on
    // as it is instead of being mapped to a code here.
    if (int rc = validateWifiMode(r->mode))
        return rc;
    if (int rc = validateOperationMode(r->operationMode))
        return rc;
    if (int rc = validateWifiChannel(r->channel))
        return rc;
    // validateSSID receives only the pointer, so the field's width has to be tested before the
    // call.
    FAIL_IF(params::unterminated(r->SSID), 11005);
    if (int rc = validateSSID(r->SSID))
        return rc;
    if (int rc = validatepreamble(r->preamble))
        return rc;
    if (int rc = validateRtsThresold(r->rtsThreshold))
        return rc;
    if (int rc = validateFragmentationThreshold(r->fragmentationThreshold))
        return rc;
    return validateAuthentication(r->authentication);
}

int pl_WIFI_check(int, const WIFISetting *r, int) { return formatcheckSWIFISetting(r); }

}  // extern "C"
