// Schema rows of the system, user and network records.  Included once, by
// repository_table.cpp.
#include "schema_rows.h"
#include "settings/system.h"

namespace records {

// ---- UserSetSetting -------------------------------------------------------
const FieldDesc kUserSetSetting[] = {R_LIST(UserSetSetting, userList)};
// Stands between the record and its users. The member name users gives the element category, which
// is why the plural is used for the rows of a single user.
const FieldDesc kUserList[] = {R_ELEMS(UserList, users)};
// Four values per user, with username and password as text. index is an ordinary stored value
// here; the schema does not tie it to the position in the array.
const FieldDesc kUsers[] = {R_INT(UserSetting, index), R_STR(UserSetting, username), R_STR(UserSetting, password),
                            R_INT(UserSetting, privilege)};
// The root has only the userList row, so a plain save of this record leaves the stored users as
// they are. Changes to users go through the list actions.
const CategoryInfo kUserSetSettingCats[] = {R_CAT("UserSetSetting", kUserSetSetting, UserSetSetting),
                                            R_CAT("userList", kUserList, UserList),
                                            R_CAT("users", kUsers, UserSetting)};

// ---- web and streaming ports, remote services -----------------------------
const FieldDesc kHTTP[] = {R_INT(HTTPSetting, enabled), R_INT(HTTPSetting, port)};
// The port and its enabled flag lie directly under HTTPSetting.
const CategoryInfo kHTTPSettingCats[] = {R_CAT("HTTPSetting", kHTTP, HTTPSetting)};
// Uses the HTTP rows for a second struct, so enabled and port must have the same offsets in
// HTTPSSetting. The differing root names keep the stored ports apart: a port of 80 in one record
// and 443 in the other do not overwrite each other.
const CategoryInfo kHTTPSSettingCats[] = {R_CAT("HTTPSSetting", kHTTP, HTTPSSetting)};

// Unlike the two web records there is no enabled row, so only port, authentication and keepalive
// are stored.
const FieldDesc kRTSP[] = {R_INT(RTSPSetting, port), R_INT(RTSPSetting, authentication), R_INT(RTSPSetting, keepalive)};
const CategoryInfo kRTSPSettingCats[] = {R_CAT("RTSPSetting", kRTSP, RTSPSetting)};

// name is text and is written even while enabled is 0.
const FieldDesc kUPnP[] = {R_INT(UPnPSetting, enabled), R_STR(UPnPSetting, name)};
const CategoryInfo kUPnPSettingCats[] = {R_CAT("UPnPSetting", kUPnP, UPnPSetting)};

// One number per traffic class. The schema does not limit them to the 0 to 63 that a DSCP field
// can hold.
const FieldDesc kQos[] = {R_INT(QosSetting, videoDSCP), R_INT(QosSetting, audioDSCP), R_INT(QosSetting, eventDSCP),
                          R_INT(QosSetting, managementDSCP)};
const CategoryInfo kQosSettingCats[] = {R_CAT("QosSetting", kQos, QosSetting)};

// The three enabled flags sit at the root and not in the provider groups, so a provider's account
// is stored whether or not its flag is set. A save writes 3 flags and 3 times 4 provider values,
// 15 in all.
const FieldDesc kDDNS[] = {R_INT(DDNSSetting, dyndnsEnabled),  R_INT(DDNSSetting, tzodnsEnabled),
                           R_INT(DDNSSetting, noipdnsEnabled), R_NEST(DDNSSetting, dyndns),
                           R_NEST(DDNSSetting, tzodns),        R_NEST(DDNSSetting, noipdns)};
// Offsets are relative to one provider, which lets the same four rows describe dyndns, tzodns and
// noipdns.
const FieldDesc kDDNSProvider[] = {R_INT(DDNSProvider, wildcardEnabled), R_STR(DDNSProvider, username),
                                   R_STR(DDNSProvider, password), R_STR(DDNSProvider, hostname)};
// A further provider would need a flag row and a nested row in kDDNS and an entry here with the
// same name as the nested row.
const CategoryInfo kDDNSSettingCats[] = {
    R_CAT("DDNSSetting", kDDNS, DDNSSetting), R_CAT("dyndns", kDDNSProvider, DDNSProvider),
    R_CAT("tzodns", kDDNSProvider, DDNSProvider), R_CAT("noipdns", kDDNSProvider, DDNSProvider)};

// Three texts. They are stored as separate parts, not as one joined address.
const FieldDesc kRtmp[] = {R_STR(RtmpInform, hostName), R_STR(RtmpInform, appName), R_STR(RtmpInform, streamName)};
const CategoryInfo kRtmpInformCats[] = {R_CAT("RtmpInform", kRtmp, RtmpInform)};

// Fourteen rows, nine numbers and five texts. State such as online and register_status is stored
// beside the settings, so a save writes back whatever the struct held when it was filled.
// RefreshTime is a text row, unlike the numeric update row before it, and keeps its capital
// letters in the key.
const FieldDesc kDiscovery[] = {R_INT(DiscoveryonInternetSetting, enabled),
                                R_INT(DiscoveryonInternetSetting, upnp_status),
                                R_INT(DiscoveryonInternetSetting, register_status),
                                R_INT(DiscoveryonInternetSetting, online),
                                R_INT(DiscoveryonInternetSetting, check),
                                R_STR(DiscoveryonInternetSetting, checkname),
                                R_INT(DiscoveryonInternetSetting, update),
                                R_STR(DiscoveryonInternetSetting, RefreshTime),
                                R_STR(DiscoveryonInternetSetting, username),
                                R_STR(DiscoveryonInternetSetting, weburl),
                                R_INT(DiscoveryonInternetSetting, type),
                                R_INT(DiscoveryonInternetSetting, http_port),
                                R_INT(DiscoveryonInternetSetting, rtsp_port),
                                R_STR(DiscoveryonInternetSetting, publicip)};
// A single category is enough, because none of the rows is a group or a list.
const CategoryInfo kDiscoveryCats[] = {R_CAT("DiscoveryonInternetSetting", kDiscovery, DiscoveryonInternetSetting)};

// Only a list at the root, so the plain save has nothing to write for this record.
const FieldDesc kInboundSetting[] = {R_LIST(InboundSetting, inboundList)};
// The element name channels is also used by ChannelSetSetting. That causes no mix-up, since the
// lookup is given the category array of one repository.
const FieldDesc kInboundList[] = {R_ELEMS(InboundList, channels)};
// Five values per inbound channel. uri and codecType are text, and the port is kept as its own
// number as well as in whatever the uri contains.
const FieldDesc kInboundChannel[] = {R_INT(InboundChannel, enabled), R_INT(InboundChannel, transportType),
                                     R_INT(InboundChannel, port), R_STR(InboundChannel, uri),
                                     R_STR(InboundChannel, codecType)};
// The names inboundList and channels must stay equal to the struct members, as the rows take their
// names from those.
const CategoryInfo kInboundSettingCats[] = {R_CAT("InboundSetting", kInboundSetting, InboundSetting),
                                            R_CAT("inboundList", kInboundList, InboundList),
                                            R_CAT("channels", kInboundChannel, InboundChannel)};

// ---- network interfaces ----------------------------------------------------
// Declared as stored: enabledIP2nd listed after subnetMask2nd, the empty
// "dhcp" group at pppoe's offset, and hspa's password declared twice (it is
// written and read twice).
const FieldDesc kBasicNetwork[] = {R_INT(BasicNetworkSetting, addressType),
                                   R_STR(BasicNetworkSetting, ipv4Address),
                                   R_STR(BasicNetworkSetting, subnetMask),
                                   R_STR(BasicNetworkSetting, ipv4Address2nd),
                                   R_STR(BasicNetworkSetting, subnetMask2nd),
                                   R_INT(BasicNetworkSetting, enabledIP2nd),
                                   R_STR(BasicNetworkSetting, gatewayAddress),
                                   R_STR(BasicNetworkSetting, dnsAddress1),
                                   R_STR(BasicNetworkSetting, dnsAddress2),
                                   SCHEMA_ROW("dhcp", offsetof(BasicNetworkSetting, pppoe), FIELD_NESTED, 0),
                                   R_NEST(BasicNetworkSetting, pppoe),
                                   R_NEST(BasicNetworkSetting, hspa)};
// Used for the pppoe group here and for wifipppoe in the wireless record, so a new row would show
// up in both.
const FieldDesc kPPPoE[] = {R_STR(PPPoESetting, username), R_STR(PPPoESetting, password)};
// Eight rows but seven distinct keys. Both password rows have the same offset, so the second write
// stores the same text again. RSSI and LinkStatus are stored with the account values.
const FieldDesc kHSPA[] = {R_STR(HSPASetting, apn),      R_STR(HSPASetting, dialnum),   R_STR(HSPASetting, pincode),
                           R_STR(HSPASetting, password), R_STR(HSPASetting, username),  R_STR(HSPASetting, password),
                           R_INT(HSPASetting, RSSI),     R_INT(HSPASetting, LinkStatus)};
// dhcp needs an entry even though it has no rows: without one the nested row would end in
// RC_SCHEMA_ERROR, whereas an empty category ends the loop at once with RC_OK. A full save makes
// 19 writes to 18 keys: 9 at the root, 2 under pppoe and 8 under hspa.
const CategoryInfo kBasicNetworkCats[] = {R_CAT("BasicNetworkSetting", kBasicNetwork, BasicNetworkSetting),
                                          SCHEMA_CATEGORY_EMPTY("dhcp"), R_CAT("pppoe", kPPPoE, PPPoESetting),
                                          R_CAT("hspa", kHSPA, HSPASetting)};

// One number; the interface's addresses are stored in BasicNetworkSetting instead.
const FieldDesc kETH[] = {R_INT(ETHSetting, mediaType)};
const CategoryInfo kETHSettingCats[] = {R_CAT("ETHSetting", kETH, ETHSetting)};

// Sixteen values of its own and five groups. The groups are stored regardless of securityMode, so
// the WEP and WPA values are both kept when the mode changes. With the groups included, a plain
// save writes 44 values: 16, WEP 3, WPA 2, WPS 3, wl_802_1x 12, wlNetworkSetting 6 and wifipppoe
// 2. wifibridge comes between two groups, following the order of the rows.
const FieldDesc kWIFI[] = {R_INT(WIFISetting, device),
                           R_INT(WIFISetting, enabled),
                           R_INT(WIFISetting, mode),
                           R_INT(WIFISetting, operationMode),
                           R_INT(WIFISetting, channel),
                           R_INT(WIFISetting, countryregion),
                           R_INT(WIFISetting, wmm),
                           R_STR(WIFISetting, SSID),
                           R_INT(WIFISetting, preamble),
                           R_INT(WIFISetting, rtsThreshold),
                           R_INT(WIFISetting, fragmentationThreshold),
                           R_INT(WIFISetting, authentication),
                           R_INT(WIFISetting, channelBandWidth),
                           R_INT(WIFISetting, securityMode),
                           R_INT(WIFISetting, TxPower),
                           R_NEST(WIFISetting, WEP),
                           R_NEST(WIFISetting, WPA),
                           R_NEST(WIFISetting, WPS),
                           R_NEST(WIFISetting, wl_802_1x),
                           R_INT(WIFISetting, wifibridge),
                           R_NEST(WIFISetting, wlNetworkSetting)};
// The plain save enters this group and stores its three numbers, then skips encryptionKeyList. The
// default key index can therefore be saved without the keys it selects from.
const FieldDesc kWEP[] = {R_INT(WEPSetting, authenticationType), R_INT(WEPSetting, defaultTransmitKeyIndex),
                          R_INT(WEPSetting, wepKeyLength), R_LIST(WEPSetting, encryptionKeyList)};
// The element name keyEntry gives the category of one key.
const FieldDesc kWEPKeyList[] = {R_ELEMS(WEPKeyList, keyEntry)};
// A single text per key, so the key list still needs the extra level of an element group around
// it.
const FieldDesc kWEPKey[] = {R_STR(WEPKeyEntry, encryptionKey)};
// sharedKey is stored as text in the form in which the struct holds it.
const FieldDesc kWPA[] = {R_INT(WPASetting, algorithmType), R_STR(WPASetting, sharedKey)};
// PINCode is a text row, so a PIN such as 01234567 keeps its leading zero.
const FieldDesc kWPS[] = {R_INT(WPSSetting, WPSMode), R_INT(WPSSetting, wpsbtnenabled), R_STR(WPSSetting, PINCode)};
// Twelve rows, close to those of IEEE_802_1xSetting but not the same: caline, clientline and
// PACline occur only here, and EAPOL_version only there. The structs differ, so the offsets must
// not be shared.
const FieldDesc kWiFi8021x[] = {R_INT(WiFi8021xSetting, enabled),
                                R_INT(WiFi8021xSetting, authenticationProtocolType),
                                R_INT(WiFi8021xSetting, innerTTLSAuthenticationMethod),
                                R_INT(WiFi8021xSetting, innerEAPProtocolType),
                                R_INT(WiFi8021xSetting, validateServerEnabled),
                                R_STR(WiFi8021xSetting, userName),
                                R_STR(WiFi8021xSetting, password),
                                R_STR(WiFi8021xSetting, anonymousID),
                                R_INT(WiFi8021xSetting, autoPACProvisioningEnabled),
                                R_INT(WiFi8021xSetting, caline),
                                R_INT(WiFi8021xSetting, clientline),
                                R_INT(WiFi8021xSetting, PACline)};
// The members carry the prefix wifi, and so do their keys. The last row is a group, which puts the
// account values two levels below WIFISetting.
const FieldDesc kWlNetwork[] = {R_INT(WlNetworkSetting, wifiaddressType), R_STR(WlNetworkSetting, wifiipv4Address),
                                R_STR(WlNetworkSetting, wifisubnetMask),  R_STR(WlNetworkSetting, wifigatewayAddress),
                                R_STR(WlNetworkSetting, wifidnsAddress1), R_STR(WlNetworkSetting, wifidnsAddress2),
                                R_NEST(WlNetworkSetting, wifipppoe)};
// Nine categories listed flat. wifipppoe points to the rows of the wired record; only the name
// differs, because the lookup uses the name of the member. encryptionKeyList and keyEntry are
// reached through WEP, not from the root.
const CategoryInfo kWIFISettingCats[] = {R_CAT("WIFISetting", kWIFI, WIFISetting),
                                         R_CAT("WEP", kWEP, WEPSetting),
                                         R_CAT("encryptionKeyList", kWEPKeyList, WEPKeyList),
                                         R_CAT("keyEntry", kWEPKey, WEPKeyEntry),
                                         R_CAT("WPA", kWPA, WPASetting),
                                         R_CAT("WPS", kWPS, WPSSetting),
                                         R_CAT("wl_802_1x", kWiFi8021x, WiFi8021xSetting),
                                         R_CAT("wlNetworkSetting", kWlNetwork, WlNetworkSetting),
                                         R_CAT("wifipppoe", kPPPoE, PPPoESetting)};

// The plain save stores enabled and permissionType only. Both lists keep their stored content,
// whichever of them permissionType selects.
const FieldDesc kIPFilter[] = {R_INT(IPFilterSetting, enabled), R_INT(IPFilterSetting, permissionType),
                               R_LIST(IPFilterSetting, allowList), R_LIST(IPFilterSetting, denyList)};
// Used for both lists, as allowList and denyList have the same struct type here.
const FieldDesc kIPFilterList[] = {R_ELEMS(IPFilterList, filterEntry)};
// An entry is a range given by two texts. A single address would be a range with the same text in
// startIP and endIP; the order of the two is not checked here.
const FieldDesc kIPFilterEntry[] = {R_INT(IPFilterEntry, enabled), R_STR(IPFilterEntry, startIP),
                                    R_STR(IPFilterEntry, endIP)};
// The two lists need separate names because they are separate keys, while filterEntry is listed
// once: its rows are the same in either list and the path already tells the entries apart.
const CategoryInfo kIPFilterSettingCats[] = {
    R_CAT("IPFilterSetting", kIPFilter, IPFilterSetting), R_CAT("allowList", kIPFilterList, IPFilterList),
    R_CAT("denyList", kIPFilterList, IPFilterList), R_CAT("filterEntry", kIPFilterEntry, IPFilterEntry)};

// Ten values without groups. userName is written with a capital N here, unlike username in most
// other records of this group, and the key follows that spelling.
const FieldDesc kIEEE8021x[] = {R_INT(IEEE_802_1xSetting, enabled),
                                R_INT(IEEE_802_1xSetting, EAPOL_version),
                                R_INT(IEEE_802_1xSetting, authenticationProtocolType),
                                R_INT(IEEE_802_1xSetting, innerTTLSAuthenticationMethod),
                                R_INT(IEEE_802_1xSetting, innerEAPProtocolType),
                                R_INT(IEEE_802_1xSetting, validateServerEnabled),
                                R_STR(IEEE_802_1xSetting, userName),
                                R_STR(IEEE_802_1xSetting, password),
                                R_STR(IEEE_802_1xSetting, anonymousID),
                                R_INT(IEEE_802_1xSetting, autoPACProvisioningEnabled)};
// The underscores in the name belong to the stored path and must match the entry in
// repositoryTable.
const CategoryInfo kIEEE8021xCats[] = {R_CAT("IEEE_802_1xSetting", kIEEE8021x, IEEE_802_1xSetting)};

// ---- logging, time, locale, device ------------------------------------------
const FieldDesc kSyslog[] = {R_INT(SyslogSetting, localLogLevel),        R_INT(SyslogSetting, useRemoteLog),
                             R_INT(SyslogSetting, addressingFormatType), R_STR(SyslogSetting, remoteServerAddress),
                             R_INT(SyslogSetting, remoteServerPort),     R_INT(SyslogSetting, maxlogfilesize)};
// One category holds the local and the remote values, so the remote address and port are stored
// even when useRemoteLog is 0.
const CategoryInfo kSyslogSettingCats[] = {R_CAT("SyslogSetting", kSyslog, SyslogSetting)};

// The manual and ntp groups are both stored whatever type says, so switching between them loses
// nothing. A save writes 3, 6 and 2 values, 11 in all.
const FieldDesc kTime[] = {R_INT(TimeSetting, type), R_INT(TimeSetting, enableDST), R_INT(TimeSetting, timezoneID),
                           R_NEST(TimeSetting, manual), R_NEST(TimeSetting, ntp)};
// Date and time are six separate numbers, so minute 5 is stored as the number 5 in its own key. No
// calendar check is made on the way.
const FieldDesc kManualTime[] = {R_INT(ManualTime, year), R_INT(ManualTime, month),  R_INT(ManualTime, day),
                                 R_INT(ManualTime, hour), R_INT(ManualTime, minute), R_INT(ManualTime, second)};
// Two separate keys rather than a list, so the plain save stores both servers.
const FieldDesc kNtp[] = {R_STR(NtpServers, ntpServerLoc1), R_STR(NtpServers, ntpServerLoc2)};
// The entry names are manual and ntp, after the members of TimeSetting, and not the struct names
// ManualTime and NtpServers.
const CategoryInfo kTimeSettingCats[] = {R_CAT("TimeSetting", kTime, TimeSetting),
                                         R_CAT("manual", kManualTime, ManualTime), R_CAT("ntp", kNtp, NtpServers)};

// Fifteen rows, all of them text, including versions and the release date. Comparing two firmware
// versions from here therefore means comparing strings.
const FieldDesc kDeviceBasicInfo[] = {R_STR(DeviceBasicInfo, chipVersion),
                                      R_STR(DeviceBasicInfo, sensorID),
                                      R_STR(DeviceBasicInfo, macAddress),
                                      R_STR(DeviceBasicInfo, firmwareVersion),
                                      R_STR(DeviceBasicInfo, firmwareReleasedDate),
                                      R_STR(DeviceBasicInfo, internalName),
                                      R_STR(DeviceBasicInfo, productName),
                                      R_STR(DeviceBasicInfo, modelNumber),
                                      R_STR(DeviceBasicInfo, companyName),
                                      R_STR(DeviceBasicInfo, comments),
                                      R_STR(DeviceBasicInfo, companyUrl),
                                      R_STR(DeviceBasicInfo, serialNumber),
                                      R_STR(DeviceBasicInfo, minorFW),
                                      R_STR(DeviceBasicInfo, hardwareVersion),
                                      R_STR(DeviceBasicInfo, displayName)};
// A flat record, so a plain save rewrites all fifteen texts, the MAC address and serial number
// among them. The struct should be completely filled before it is saved.
const CategoryInfo kDeviceBasicInfoCats[] = {R_CAT("DeviceBasicInfo", kDeviceBasicInfo, DeviceBasicInfo)};

// The locale is a text, not an index.
const FieldDesc kOperation[] = {R_STR(OperationSetting, locale)};
const CategoryInfo kOperationSettingCats[] = {R_CAT("OperationSetting", kOperation, OperationSetting)};

// The names end in Enabled, yet these are text rows. Turning them into number rows would read the
// characters of the string as an integer.
const FieldDesc kComplexity[] = {R_STR(ComplexityPWDSetting, pwdRule1Enabled),
                                 R_STR(ComplexityPWDSetting, pwdRule2Enabled),
                                 R_STR(ComplexityPWDSetting, pwdRule3Enabled)};
// The three rules lie directly under the root and are written together in one save.
const CategoryInfo kComplexityCats[] = {R_CAT("ComplexityPWDSetting", kComplexity, ComplexityPWDSetting)};

// Four texts and two numbers are stored by the plain save. The buddies in bList need the list
// actions.
const FieldDesc kMsnbot[] = {R_STR(Msnbot, account),       R_STR(Msnbot, passwd),
                             R_STR(Msnbot, msnOpPasswd),   R_STR(Msnbot, friendlyName),
                             R_INT(Msnbot, webcamEnabled), R_INT(Msnbot, alarmNotifyEnabled),
                             R_LIST(Msnbot, bList)};
// The member buddy names the category of a single element.
const FieldDesc kMsnBuddyList[] = {R_ELEMS(MsnBuddyList, buddy)};
// Three values per buddy. account is also a key at the root of the record; the longer path of a
// buddy keeps them apart.
const FieldDesc kMsnBuddy[] = {R_INT(MsnBuddy, enabled), R_STR(MsnBuddy, account), R_INT(MsnBuddy, isNotifiedAcnt)};
// The category is bList, like the member, although its struct is called MsnBuddyList.
const CategoryInfo kMsnbotCats[] = {R_CAT("Msnbot", kMsnbot, Msnbot), R_CAT("bList", kMsnBuddyList, MsnBuddyList),
                                    R_CAT("buddy", kMsnBuddy, MsnBuddy)};

// Bytes 56..59 have no key.
const FieldDesc kModuleInfo[] = {R_INT(ModuleInfo, DIDO_module),
                                 R_INT(ModuleInfo, PIR_module),
                                 R_INT(ModuleInfo, WLED),
                                 R_INT(ModuleInfo, AUTOIRIS_module),
                                 R_INT(ModuleInfo, IRCUT_module),
                                 R_INT(ModuleInfo, IRLED_module),
                                 R_INT(ModuleInfo, lightsensor),
                                 R_INT(ModuleInfo, EXPOSURE_module),
                                 R_INT(ModuleInfo, MDNS_module),
                                 R_INT(ModuleInfo, PTZ_module),
                                 R_INT(ModuleInfo, MSN_module),
                                 R_INT(ModuleInfo, WIFI_module),
                                 R_INT(ModuleInfo, watchDog_module),
                                 R_INT(ModuleInfo, sdcard_module),
                                 R_INT(ModuleInfo, discovery_internet),
                                 R_INT(ModuleInfo, audio_record),
                                 R_INT(ModuleInfo, audio_source),
                                 R_INT(ModuleInfo, Flickfree_module),
                                 R_INT(ModuleInfo, Brightness_module),
                                 R_INT(ModuleInfo, Sharpnes_module),
                                 R_INT(ModuleInfo, Contrast_module),
                                 R_INT(ModuleInfo, Saturation_module),
                                 R_INT(ModuleInfo, audioOutDevice),
                                 R_INT(ModuleInfo, DCIRIS_module),
                                 R_INT(ModuleInfo, privacyMask),
                                 R_INT(ModuleInfo, AWB),
                                 R_INT(ModuleInfo, COLOR_module),
                                 R_STR(ModuleInfo, videoCodec),
                                 R_STR(ModuleInfo, RESOLUTION),
                                 R_STR(ModuleInfo, RESOLUTION43),
                                 R_STR(ModuleInfo, audioCodec),
                                 R_STR(ModuleInfo, H264FPS),
                                 R_STR(ModuleInfo, MJPEGFPS),
                                 R_STR(ModuleInfo, MPEG4FPS),
                                 R_STR(ModuleInfo, VH264FPS),
                                 R_STR(ModuleInfo, VMJPEGFPS),
                                 R_STR(ModuleInfo, VMPEG4FPS),
                                 R_INT(ModuleInfo, Width),
                                 R_INT(ModuleInfo, Height),
                                 R_INT(ModuleInfo, Maximum_Video_Clip),
                                 R_STR(ModuleInfo, WIFI_Driver),
                                 R_INT(ModuleInfo, MirrorFlip),
                                 R_INT(ModuleInfo, VideoChannelNum),
                                 R_STR(ModuleInfo, EventName),
                                 R_STR(ModuleInfo, EventAction),
                                 R_STR(ModuleInfo, SaveStreamMethod),
                                 R_STR(ModuleInfo, SnapshotMethod),
                                 R_INT(ModuleInfo, audioDetect),
                                 R_INT(ModuleInfo, preAlarmEnabled),
                                 R_INT(ModuleInfo, Videostandard),
                                 R_INT(ModuleInfo, deNoise),
                                 R_INT(ModuleInfo, saveStreamLimited),
                                 R_INT(ModuleInfo, samba),
                                 R_INT(ModuleInfo, monitorOutput)};
// One category covers 54 rows, 39 numbers and 15 texts, so the plain save reaches everything that
// has a key. Names such as MirrorFlip and samba are single number rows here and do not refer to
// the repositories with similar names. As the member name is the stored key, correcting the
// spelling of a member such as Sharpnes_module would also move its value to a new key.
const CategoryInfo kModuleInfoCats[] = {R_CAT("ModuleInfo", kModuleInfo, ModuleInfo)};

}  // namespace records
