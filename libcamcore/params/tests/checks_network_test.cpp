// Checks of the network records.
#include "check_cases.h"
#include "param_checks.h"

namespace {

// Exercises the checks of address, UPnP, QoS, Ethernet, dynamic DNS, IP filter and wireless
// records. Nearly all the tests build an acceptable record, wrap the check in a lambda and hand
// both to expectCases with a table of edits and expected codes; the Ethernet record is checked
// directly. Some rows break two fields or damage one that is not in use, so the tables fix the
// order and the conditions of the checks as well as their limits. The expected codes assume that
// each edit starts from the unchanged base record.
BasicNetworkSetting validNetwork()
{
    BasicNetworkSetting r{};
    // Type 0 leaves the PPPoE fields unread. The user name "a b" passes with it, but gives 4006
    // once a row sets the type to 2.
    r.addressType = 0;
    set(r.ipv4Address, "192.168.1.10");
    set(r.subnetMask, "255.255.255.0");
    set(r.gatewayAddress, "192.168.1.1");
    set(r.dnsAddress1, "8.8.8.8");
    set(r.dnsAddress2, "8.8.4.4");
    return r;
}

// Besides the format of each address, the rows cover rules between fields. With this mask the
// first three octets of gateway and address must agree, so a third octet of 2 against 1 gives
// 4026. A gateway of all zeros or an empty mask skips that comparison. Equal DNS servers give
// 4005, except when both are all zeros.
TEST(NetworkChecks, BasicNetwork)
{
    auto check = [](const BasicNetworkSetting &r) { return pl_BasicNetwork_check(0, &r, 0); };
    // clang-format off
    expectCases<BasicNetworkSetting>(validNetwork(), check, {
        {"address type 4", [](BasicNetworkSetting &r) { r.addressType = 4; }, 4002},
        {"loopback address", [](BasicNetworkSetting &r) { set(r.ipv4Address, "127.0.0.1"); }, 4001},
        {"address filling its field", [](BasicNetworkSetting &r) { fill(r.ipv4Address, 16, '1'); }, 4001},
        {"mask with a hole", [](BasicNetworkSetting &r) { set(r.subnetMask, "255.255.0.255"); }, 4003},
        {"gateway 224.0.0.1", [](BasicNetworkSetting &r) { set(r.gatewayAddress, "224.0.0.1"); }, 4004},
        {"dns1 bad", [](BasicNetworkSetting &r) { set(r.dnsAddress1, "1.2.3"); }, 4005},
        {"dns2 bad", [](BasicNetworkSetting &r) { set(r.dnsAddress2, "1.2.3.255"); }, 4005},
        {"gateway equals address", [](BasicNetworkSetting &r) { set(r.gatewayAddress, "192.168.1.10"); }, 4004},
        {"equal DNS servers", [](BasicNetworkSetting &r) { set(r.dnsAddress2, "8.8.8.8"); }, 4005},
        {"both DNS 0.0.0.0", [](BasicNetworkSetting &r) { set(r.dnsAddress1, "0.0.0.0"); set(r.dnsAddress2, "0.0.0.0"); }, 0},
        {"gateway outside", [](BasicNetworkSetting &r) { set(r.gatewayAddress, "192.168.2.1"); }, 4026},
        {"gateway 0.0.0.0", [](BasicNetworkSetting &r) { set(r.gatewayAddress, "0.0.0.0"); }, 0},
        {"no mask", [](BasicNetworkSetting &r) { set(r.subnetMask, ""); set(r.gatewayAddress, "10.0.0.1"); }, 0},
        {"PPPoE user unchecked off PPPoE", [](BasicNetworkSetting &r) { set(r.pppoe.username, "a b"); }, 0},
        {"PPPoE user", [](BasicNetworkSetting &r) { r.addressType = 2; set(r.pppoe.username, "a b"); }, 4006},
        {"PPPoE password", [](BasicNetworkSetting &r) { r.addressType = 2; set(r.pppoe.password, "a:b"); }, 4007},
    });
    // clang-format on
}

// Code 4009 is expected from two different records here, for a UPnP enabled flag of 2 and for an
// Ethernet media type of 7, so the code alone does not tell which check refused.
TEST(NetworkChecks, UPnPQosEthernet)
{
    UPnPSetting upnp{};
    upnp.enabled = 1;
    set(upnp.name, "Camera-1");
    auto check = [](const UPnPSetting &r) { return pl_UPnP_check(0, &r, 0); };
    // The name field holds 128 bytes: 127 characters leave room for the NUL and pass, while 128
    // leave none and give 4025.
    expectCases<UPnPSetting>(upnp, check,
                             {
                                 {"enabled 2", [](UPnPSetting &r) { r.enabled = 2; }, 4009},
                                 {"name with space", [](UPnPSetting &r) { set(r.name, "Camera 1"); }, 4025},
                                 {"name filling its field", [](UPnPSetting &r) { fill(r.name, 128); }, 4025},
                                 {"name of 127", [](UPnPSetting &r) { fill(r.name, 127); }, 0},
                             });
    auto qos = [](const QosSetting &r) { return pl_Qos_check(0, &r, 0); };
    // The base already holds 0 and 63, the two ends of the range. Going one past either end gives
    // 4031, whichever field is wrong.
    expectCases<QosSetting>({0, 63, 10, 46}, qos,
                            {
                                {"video 64", [](QosSetting &r) { r.videoDSCP = 64; }, 4031},
                                {"management -1", [](QosSetting &r) { r.managementDSCP = -1; }, 4031},
                            });
    ETHSetting eth{6};
    EXPECT_EQ(pl_EthernetSetting_check(0, &eth, 0), 0);
    // Only this field changes between the two calls, so the new result must come from it: 6 is
    // accepted and 7 is not.
    eth.mediaType = 7;
    EXPECT_EQ(pl_EthernetSetting_check(0, &eth, 0), 4009);
}

// The formats differ by field: a dot is fine in the dyndns host name of the base record but gives
// 4015 in the dyndns user name.
TEST(NetworkChecks, DynamicDns)
{
    DDNSSetting valid{};
    // Only this service is switched on, yet the rows expect bad tzo and no-ip fields to be refused
    // too. A tzo user name with a space gives 4018 while its own flag is 0. That is also why the
    // base record carries a tzo password, since a short one gives 4019.
    valid.dyndnsEnabled = 1;
    set(valid.dyndns.hostname, "cam.dyndns.org");
    set(valid.dyndns.username, "user");
    set(valid.dyndns.password, "pass");
    set(valid.tzodns.password, "0123456789abcdef");
    auto check = [](const DDNSSetting &r) { return pl_DDNS_check(0, &r, 0); };
    expectCases<DDNSSetting>(valid, check,
                             {
                                 {"dyndns 2", [](DDNSSetting &r) { r.dyndnsEnabled = 2; }, 4011},
                                 {"tzo 2", [](DDNSSetting &r) { r.tzodnsEnabled = 2; }, 4012},
                                 {"wildcard 2", [](DDNSSetting &r) { r.dyndns.wildcardEnabled = 2; }, 4013},
                                 {"host with space", [](DDNSSetting &r) { set(r.dyndns.hostname, "a b"); }, 4014},
                                 {"host filling its field", [](DDNSSetting &r) { fill(r.dyndns.hostname, 128); }, 4014},
                                 {"user with dot", [](DDNSSetting &r) { set(r.dyndns.username, "a.b"); }, 4015},
                                 {"password with colon", [](DDNSSetting &r) { set(r.dyndns.password, "a:b"); }, 4016},
                                 {"tzo domain 62", [](DDNSSetting &r) { fill(r.tzodns.hostname, 62); }, 4017},
                                 {"tzo user with space", [](DDNSSetting &r) { set(r.tzodns.username, "a b"); }, 4018},
                                 {"tzo password short", [](DDNSSetting &r) { set(r.tzodns.password, "short"); }, 4019},
                                 {"no-ip 2", [](DDNSSetting &r) { r.noipdnsEnabled = 2; }, 4027},
                                 {"no-ip host", [](DDNSSetting &r) { set(r.noipdns.hostname, "a|b"); }, 4028},
                                 {"no-ip user", [](DDNSSetting &r) { fill(r.noipdns.username, 62); }, 4029},
                                 {"no-ip password", [](DDNSSetting &r) { set(r.noipdns.password, "abc"); }, 4030},
                             });
}

// The permission type picks the list: 1 reads allowList and 0 reads denyList, and damage in the
// list not picked passes. Within the list, indexes 0 to 9 are checked, so an enabled value of 5
// gives 4022 at index 9 and 0 at index 10.
TEST(NetworkChecks, IPFilterChecksTheFirstTenEntriesOfTheListInUse)
{
    // Zeroing leaves the remaining entries disabled with empty addresses, which the check has to
    // accept for the passing rows to hold.
    IPFilterSetting valid{};
    valid.enabled = 1;
    valid.permissionType = 1;
    // The entry is a range whose start may not lie above its end, and both must be in the same
    // network. A last octet of 10 at the start against 9 at the end gives 4023. So does an end in
    // another network, although the edit is made to the end, whose own format code is 4024.
    valid.allowList.filterEntry[0].enabled = 1;
    set(valid.allowList.filterEntry[0].startIP, "10.0.0.1");
    set(valid.allowList.filterEntry[0].endIP, "10.0.0.9");
    auto check = [](const IPFilterSetting &r) { return pl_IPFilter_check(0, &r, 0); };
    // clang-format off
    expectCases<IPFilterSetting>(valid, check, {
        {"enabled 2", [](IPFilterSetting &r) { r.enabled = 2; }, 4020},
        {"permission 2", [](IPFilterSetting &r) { r.permissionType = 2; }, 4021},
        {"entry enabled 2", [](IPFilterSetting &r) { r.allowList.filterEntry[3].enabled = 2; }, 4022},
        {"bad start", [](IPFilterSetting &r) { set(r.allowList.filterEntry[0].startIP, "10.0.0"); }, 4023},
        {"bad end", [](IPFilterSetting &r) { set(r.allowList.filterEntry[0].endIP, "10.0.0.255"); }, 4024},
        {"reversed range", [](IPFilterSetting &r) { set(r.allowList.filterEntry[0].startIP, "10.0.0.10"); }, 4023},
        {"range across networks", [](IPFilterSetting &r) { set(r.allowList.filterEntry[0].endIP, "10.0.1.9"); }, 4023},
        {"entry 9 checked", [](IPFilterSetting &r) { r.allowList.filterEntry[9].enabled = 5; }, 4022},
        {"entry 10 not checked", [](IPFilterSetting &r) { r.allowList.filterEntry[10].enabled = 5; }, 0},
        {"other list not checked", [](IPFilterSetting &r) { r.denyList.filterEntry[0].enabled = 5; }, 0},
        {"deny list in use", [](IPFilterSetting &r) { r.permissionType = 0; r.denyList.filterEntry[0].enabled = 5; }, 4022},
        {"start filling its field", [](IPFilterSetting &r) { fill(r.allowList.filterEntry[0].startIP, 16, '1'); }, 4023},
    });
    // clang-format on
}

// Rows with two faults show which one is reported: mode comes before channel, operation mode
// before channel, channel before SSID, and preamble before authentication. For example, channel 12
// with the SSID "a;b" gives 11004, not 11005. Both thresholds may hold -9 without being refused.
TEST(NetworkChecks, WirelessInOrder)
{
    WIFISetting valid{};
    valid.mode = 1;
    // Value 4 is accepted while 2 gives 11003, so the check cannot be a plain upper limit.
    valid.operationMode = 4;
    // This is the last accepted channel before the refused 12.
    valid.channel = 11;
    set(valid.SSID, "home");
    auto check = [](const WIFISetting &r) { return pl_WIFI_check(0, &r, 0); };
    // clang-format off
    expectCases<WIFISetting>(valid, check, {
        {"mode 2", [](WIFISetting &r) { r.mode = 2; r.channel = 12; }, 11002},
        {"operation 2", [](WIFISetting &r) { r.operationMode = 2; r.channel = 12; }, 11003},
        {"channel 12", [](WIFISetting &r) { r.channel = 12; set(r.SSID, "a;b"); }, 11004},
        {"SSID of 17", [](WIFISetting &r) { fill(r.SSID, 17); }, 11005},
        {"preamble 2", [](WIFISetting &r) { r.preamble = 2; r.authentication = 2; }, 11006},
        {"thresholds not checked", [](WIFISetting &r) { r.rtsThreshold = -9; r.fragmentationThreshold = -9; }, 0},
        {"authentication 2", [](WIFISetting &r) { r.authentication = 2; }, 11009},
    });
    // clang-format on
}

}  // namespace
