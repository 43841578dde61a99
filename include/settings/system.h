/* Settings records of users, web and streaming ports, network interfaces,
 * remote services, time, logging and the device description.
 *
 * Integers are 32-bit little-endian; char fields are NUL-terminated text
 * padded with zeros; a field's width is the room up to the next field.  The
 * member names are the NVRAM key components (the schema takes them from
 * here), so they keep the stored spelling, odd ones included. */
#ifndef VLTX_SETTINGS_SYSTEM_H
#define VLTX_SETTINGS_SYSTEM_H

#include "settings/layout.h"

/* ---- users ---------------------------------------------------------- */

struct UserSetting { /* one account */
    int32_t index;
    /* The two 30-byte texts only work as a pair: together they take 60 bytes, so privilege falls
       on the aligned offset 64 without padding. Each holds at most 29 characters and the NUL. */
    char username[30];
    char password[30];
    int32_t privilege; /* 0, 1 or 2 */
};
VLTX_RECORD_SIZE(UserSetting, 68);
VLTX_RECORD_OFFSET(UserSetting, privilege, 64);

struct UserList {
    int32_t size;
    /* Ten accounts travel in each record, whatever size holds. Account i starts at 4 + i * 68, so
       the last one begins at 616 and ends at 684. */
    UserSetting users[10];
};

struct UserSetSetting { /* repository "UserSetSetting" */
    UserList userList;
};
VLTX_RECORD_SIZE(UserSetSetting, 684);

/* ---- web, streaming and remote services ------------------------------ */

struct HTTPSetting { /* "HTTPSetting"; HTTPSSetting has the same layout */
    int32_t enabled;
    int32_t port;
};
VLTX_RECORD_SIZE(HTTPSetting, 8);
/* An alias, not a new type: the compiler accepts an HTTP record where an HTTPS record is expected,
   so the caller has to keep the two apart. */
typedef HTTPSetting HTTPSSetting;

/* What rl_setAllHTTP takes: the two records back to back. */
struct AllHTTPSetting {
    HTTPSetting http;
    /* The HTTPS half starts at byte 8. The order of the two members is what tells them apart,
       since their types are identical. */
    HTTPSSetting https;
};
VLTX_RECORD_SIZE(AllHTTPSetting, 16);

struct RTSPSetting {
    int32_t port;
    int32_t authentication;
    int32_t keepalive;
};
VLTX_RECORD_SIZE(RTSPSetting, 12);

struct UPnPSetting {
    int32_t enabled;
    char name[128];
};
VLTX_RECORD_SIZE(UPnPSetting, 132);

struct QosSetting { /* four DSCP values */
    /* A DSCP is a six-bit value, 0 to 63. The 32-bit field can hold more, and the record itself
       does not enforce the range. */
    int32_t videoDSCP;
    int32_t audioDSCP;
    int32_t eventDSCP;
    int32_t managementDSCP;
};
VLTX_RECORD_SIZE(QosSetting, 16);

struct DDNSProvider {
    int32_t wildcardEnabled;
    char username[128];
    char password[128];
    char hostname[128];
};
VLTX_RECORD_SIZE(DDNSProvider, 388);

struct DDNSSetting {
    int32_t dyndnsEnabled;
    int32_t tzodnsEnabled;
    int32_t noipdnsEnabled;
    /* The enabled flags of the three providers stand together at the front, while each provider
       block has its own wildcard flag. With 388 bytes per block, the blocks start at 12, 400 and
       788. */
    DDNSProvider dyndns;
    DDNSProvider tzodns;
    DDNSProvider noipdns;
};
VLTX_RECORD_SIZE(DDNSSetting, 1176);
VLTX_RECORD_OFFSET(DDNSSetting, tzodns, 400);
VLTX_RECORD_OFFSET(DDNSSetting, noipdns, 788);

struct RtmpInform {
    char hostName[64];
    char appName[16];
    /* The record is made of char arrays alone, so it needs no alignment and may lie at any
       address. Its texts start at 0, 64 and 80. */
    char streamName[32];
};
VLTX_RECORD_SIZE(RtmpInform, 112);

struct DiscoveryonInternetSetting {
    int32_t enabled;
    int32_t upnp_status;
    int32_t register_status;
    int32_t online;
    int32_t check;
    char checkname[64];
    int32_t update;
    char RefreshTime[64];
    char username[64];
    char weburl[32];
    int32_t type;
    int32_t http_port;
    int32_t rtsp_port;
    char publicip[128];
};
/* The flags and texts are mixed, but each text is a multiple of four bytes wide, so no padding
   arises. The first five words end at 20, checkname at 84, and weburl at 248, where type begins. */
VLTX_RECORD_SIZE(DiscoveryonInternetSetting, 388);
VLTX_RECORD_OFFSET(DiscoveryonInternetSetting, type, 248);
VLTX_RECORD_OFFSET(DiscoveryonInternetSetting, publicip, 260);

struct InboundChannel {
    int32_t enabled;
    int32_t transportType;
    int32_t port;
    char uri[16];
    char codecType[32];
};
VLTX_RECORD_SIZE(InboundChannel, 60);

struct InboundList {
    int32_t size;
    /* Both inbound channels are part of the record even when one is not enabled: 4 + 2 * 60 = 124
       bytes. */
    InboundChannel channels[2];
};

struct InboundSetting {
    InboundList inboundList;
};
VLTX_RECORD_SIZE(InboundSetting, 124);

/* ---- network interfaces --------------------------------------------- */

struct PPPoESetting {
    char username[128];
    char password[128];
};
VLTX_RECORD_SIZE(PPPoESetting, 256);

struct HSPASetting {
    char apn[32];
    char dialnum[20];
    char pincode[10];
    char username[128];
    /* The odd widths before this field leave it at 190, which is fine for text. Its 130 bytes
       bring RSSI to 320, a multiple of four; with 128 the compiler would add two hidden bytes to
       reach the same offset. */
    char password[130];
    int32_t RSSI;
    int32_t LinkStatus;
};
VLTX_RECORD_SIZE(HSPASetting, 328);
VLTX_RECORD_OFFSET(HSPASetting, password, 190);

/* enabledIP2nd sits after dnsAddress2 in the record although its key is
 * listed after subnetMask2nd; the empty "dhcp" group shares offset 120
 * with pppoe and has no bytes of its own. */
struct BasicNetworkSetting {
    int32_t addressType;
    /* The seven address texts from here to dnsAddress2 are 16 bytes each, enough for a dotted IPv4
       address and its NUL. They fill bytes 4 to 115. */
    char ipv4Address[16];
    char subnetMask[16];
    char ipv4Address2nd[16];
    char subnetMask2nd[16];
    char gatewayAddress[16];
    char dnsAddress1[16];
    char dnsAddress2[16];
    int32_t enabledIP2nd;
    PPPoESetting pppoe;
    HSPASetting hspa;
};
VLTX_RECORD_SIZE(BasicNetworkSetting, 704);
VLTX_RECORD_OFFSET(BasicNetworkSetting, gatewayAddress, 68);
VLTX_RECORD_OFFSET(BasicNetworkSetting, enabledIP2nd, 116);
VLTX_RECORD_OFFSET(BasicNetworkSetting, pppoe, 120);
VLTX_RECORD_OFFSET(BasicNetworkSetting, hspa, 376);

struct ETHSetting {
    int32_t mediaType; /* Ethernet link mode */
};
VLTX_RECORD_SIZE(ETHSetting, 4);

struct WEPKeyEntry {
    char encryptionKey[64];
};

struct WEPKeyList {
    int32_t size;
    /* Each key slot is 64 bytes wide, whatever wepKeyLength holds, so slot i starts at 16 + i * 64
       within WEPSetting and slot 3 at 208. */
    WEPKeyEntry keyEntry[4];
};

struct WEPSetting {
    int32_t authenticationType;
    int32_t defaultTransmitKeyIndex;
    int32_t wepKeyLength;
    WEPKeyList encryptionKeyList;
};
VLTX_RECORD_SIZE(WEPSetting, 272);

struct WPASetting {
    int32_t algorithmType;
    /* With the NUL there is room for 63 characters, the longest passphrase WPA allows. */
    char sharedKey[64];
};
VLTX_RECORD_SIZE(WPASetting, 68);

struct WPSSetting {
    int32_t WPSMode;
    int32_t wpsbtnenabled;
    char PINCode[64];
};
VLTX_RECORD_SIZE(WPSSetting, 72);

struct WiFi8021xSetting {
    int32_t enabled;
    int32_t authenticationProtocolType;
    int32_t innerTTLSAuthenticationMethod;
    int32_t innerEAPProtocolType;
    int32_t validateServerEnabled;
    /* The three texts run from 20 to 85, 150 and 216 without gaps. The last is 66 bytes wide
       rather than 65 so that the integer behind it falls on a multiple of four. */
    char userName[65];
    char password[65];
    char anonymousID[66];
    int32_t autoPACProvisioningEnabled;
    int32_t caline;
    int32_t clientline;
    int32_t PACline;
};
VLTX_RECORD_SIZE(WiFi8021xSetting, 232);
VLTX_RECORD_OFFSET(WiFi8021xSetting, autoPACProvisioningEnabled, 216);

struct WlNetworkSetting {
    int32_t wifiaddressType;
    char wifiipv4Address[16];
    char wifisubnetMask[16];
    char wifigatewayAddress[16];
    char wifidnsAddress1[16];
    char wifidnsAddress2[16];
    PPPoESetting wifipppoe;
};
VLTX_RECORD_SIZE(WlNetworkSetting, 340);

struct WIFISetting {
    int32_t device;
    int32_t enabled;
    int32_t mode;
    int32_t operationMode;
    int32_t channel;
    int32_t countryregion;
    int32_t wmm;
    /* An SSID is at most 32 bytes long. With its NUL that makes 33, and 36 keeps preamble aligned
       at 64. */
    char SSID[36];
    int32_t preamble;
    int32_t rtsThreshold;
    int32_t fragmentationThreshold;
    int32_t authentication;
    int32_t channelBandWidth;
    int32_t securityMode;
    int32_t TxPower;
    /* The security blocks are embedded one after another and are present whatever securityMode
       says. Growing one moves those behind it: WEP's 272 bytes put WPA at 364, WPA's 68 put WPS at
       432, and WPS's 72 put wl_802_1x at 504. */
    WEPSetting WEP;
    WPASetting WPA;
    WPSSetting WPS;
    WiFi8021xSetting wl_802_1x;
    int32_t wifibridge;
    WlNetworkSetting wlNetworkSetting;
};
VLTX_RECORD_SIZE(WIFISetting, 1080);
VLTX_RECORD_OFFSET(WIFISetting, preamble, 64);
VLTX_RECORD_OFFSET(WIFISetting, WEP, 92);
VLTX_RECORD_OFFSET(WIFISetting, WPA, 364);
VLTX_RECORD_OFFSET(WIFISetting, WPS, 432);
VLTX_RECORD_OFFSET(WIFISetting, wl_802_1x, 504);
VLTX_RECORD_OFFSET(WIFISetting, wifibridge, 736);
VLTX_RECORD_OFFSET(WIFISetting, wlNetworkSetting, 740);

struct IPFilterEntry {
    int32_t enabled;
    char startIP[16];
    char endIP[16];
};
VLTX_RECORD_SIZE(IPFilterEntry, 36);

struct IPFilterList {
    int32_t size;
    IPFilterEntry filterEntry[16];
};

struct IPFilterSetting {
    int32_t enabled;
    int32_t permissionType;
    /* The two lists have the same type and are told apart by position. Each takes 4 + 16 * 36 =
       580 bytes, so the deny list starts at 8 + 580 = 588 and its first startIP lies at 596. */
    IPFilterList allowList;
    IPFilterList denyList;
};
VLTX_RECORD_SIZE(IPFilterSetting, 1168);
VLTX_RECORD_OFFSET(IPFilterSetting, denyList, 588);

struct IEEE_802_1xSetting {
    int32_t enabled;
    int32_t EAPOL_version;
    int32_t authenticationProtocolType;
    int32_t innerTTLSAuthenticationMethod;
    int32_t innerEAPProtocolType;
    int32_t validateServerEnabled;
    char userName[65];
    /* This password has 33 bytes where WiFi8021xSetting has 65, and that record also ends with
       three more words. The two records cannot be copied over each other, and a password longer
       than 32 characters fits only the other one. */
    char password[33];
    char anonymousID[66];
    int32_t autoPACProvisioningEnabled;
};
VLTX_RECORD_SIZE(IEEE_802_1xSetting, 192);
VLTX_RECORD_OFFSET(IEEE_802_1xSetting, password, 89);
VLTX_RECORD_OFFSET(IEEE_802_1xSetting, autoPACProvisioningEnabled, 188);

/* ---- logging, time, locale, device ---------------------------------- */

struct SyslogSetting {
    int32_t localLogLevel;
    int32_t useRemoteLog;
    int32_t addressingFormatType;
    char remoteServerAddress[128];
    int32_t remoteServerPort;
    int32_t maxlogfilesize;
};
VLTX_RECORD_SIZE(SyslogSetting, 148);

struct ManualTime { /* date and time set by hand */
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

struct NtpServers {
    char ntpServerLoc1[100];
    char ntpServerLoc2[100];
};

struct TimeSetting {
    int32_t type;
    int32_t enableDST;
    int32_t timezoneID;
    /* The manual time and the NTP servers are both kept in the record side by side, whatever type
       holds, so neither overwrites the other. Six words from offset 12 put the servers at 36. */
    ManualTime manual;
    NtpServers ntp;
};
VLTX_RECORD_SIZE(TimeSetting, 236);
VLTX_RECORD_OFFSET(TimeSetting, ntp, 36);

struct DeviceBasicInfo {
    char chipVersion[65];
    char sensorID[65];
    char macAddress[32];
    char firmwareVersion[65];
    char firmwareReleasedDate[65];
    char internalName[65];
    char productName[65];
    char modelNumber[16];
    char companyName[32];
    char comments[128];
    char companyUrl[128];
    char serialNumber[32];
    char minorFW[65];
    char hardwareVersion[65];
    /* With nothing but char arrays the compiler adds no padding, so the 888 bytes before this
       field are the plain sum of the widths and many fields start at odd offsets. The width of 68
       makes the total 956, a multiple of four. */
    char displayName[68];
};
VLTX_RECORD_SIZE(DeviceBasicInfo, 956);
VLTX_RECORD_OFFSET(DeviceBasicInfo, macAddress, 130);
VLTX_RECORD_OFFSET(DeviceBasicInfo, serialNumber, 726);

struct OperationSetting {
    char locale[68];
};
VLTX_RECORD_SIZE(OperationSetting, 68);

struct ComplexityPWDSetting { /* the flags are stored as short texts */
    /* Four bytes leave room for three characters and the NUL. These are texts, so a test of the
       field itself is always true; the characters have to be looked at. */
    char pwdRule1Enabled[4];
    char pwdRule2Enabled[4];
    char pwdRule3Enabled[4];
};
VLTX_RECORD_SIZE(ComplexityPWDSetting, 12);

struct MsnBuddy {
    int32_t enabled;
    char account[128];
    int32_t isNotifiedAcnt;
};
VLTX_RECORD_SIZE(MsnBuddy, 136);

struct MsnBuddyList {
    int32_t size;
    MsnBuddy buddy[5];
};

struct Msnbot {
    char account[128];
    char passwd[128];
    char msnOpPasswd[128];
    char friendlyName[128];
    int32_t webcamEnabled;
    int32_t alarmNotifyEnabled;
    /* The buddies come last, at 4 * 128 + 2 * 4 = 520. The list adds 4 + 5 * 136 = 684 bytes,
       which gives 1204. */
    MsnBuddyList bList;
};
VLTX_RECORD_SIZE(Msnbot, 1204);
VLTX_RECORD_OFFSET(Msnbot, bList, 520);

/* The device model's capabilities.  Read only: no setter exists.  The
 * misspelt "Sharpnes_module" is the stored key. */
struct ModuleInfo {
    int32_t DIDO_module;
    int32_t PIR_module;
    int32_t WLED;
    int32_t AUTOIRIS_module;
    int32_t IRCUT_module;
    int32_t IRLED_module;
    int32_t lightsensor;
    int32_t EXPOSURE_module;
    int32_t MDNS_module;
    int32_t PTZ_module;
    int32_t MSN_module;
    int32_t WIFI_module;
    int32_t watchDog_module;
    int32_t sdcard_module;
    /* These bytes hold the place between sdcard_module, which ends at 56, and discovery_internet
       at 60. Without them the fields that follow would move down by four and the offset checks
       would fail. */
    uint8_t unmapped56[4]; /* no key covers these bytes */
    int32_t discovery_internet;
    int32_t audio_record;
    int32_t audio_source;
    int32_t Flickfree_module;
    int32_t Brightness_module;
    int32_t Sharpnes_module;
    int32_t Contrast_module;
    int32_t Saturation_module;
    int32_t audioOutDevice;
    int32_t DCIRIS_module;
    int32_t privacyMask;
    int32_t AWB;
    int32_t COLOR_module;
    /* Ten texts of 128 bytes follow, from 112 to 1391, and Width comes right after them at 1392. */
    char videoCodec[128];
    char RESOLUTION[128];
    char RESOLUTION43[128];
    char audioCodec[128];
    char H264FPS[128];
    char MJPEGFPS[128];
    char MPEG4FPS[128];
    char VH264FPS[128];
    char VMJPEGFPS[128];
    char VMPEG4FPS[128];
    int32_t Width;
    int32_t Height;
    int32_t Maximum_Video_Clip;
    /* The width of 132 differs from the 128 of the other texts in this record. It is what puts
       MirrorFlip at 1404 + 132 = 1536. */
    char WIFI_Driver[132];
    /* This member shares its name with the MirrorFlip record of the media settings. Inside this
       struct the plain name means the integer, so the record type would have to be written
       ::MirrorFlip here. */
    int32_t MirrorFlip;
    int32_t VideoChannelNum;
    char EventName[128];
    char EventAction[128];
    char SaveStreamMethod[128];
    char SnapshotMethod[128];
    int32_t audioDetect;
    int32_t preAlarmEnabled;
    int32_t Videostandard;
    int32_t deNoise;
    int32_t saveStreamLimited;
    int32_t samba;
    int32_t monitorOutput;
};
VLTX_RECORD_SIZE(ModuleInfo, 2084);
VLTX_RECORD_OFFSET(ModuleInfo, discovery_internet, 60);
VLTX_RECORD_OFFSET(ModuleInfo, videoCodec, 112);
VLTX_RECORD_OFFSET(ModuleInfo, Width, 1392);
VLTX_RECORD_OFFSET(ModuleInfo, WIFI_Driver, 1404);
VLTX_RECORD_OFFSET(ModuleInfo, MirrorFlip, 1536);
VLTX_RECORD_OFFSET(ModuleInfo, VideoChannelNum, 1540);
VLTX_RECORD_OFFSET(ModuleInfo, audioDetect, 2056);
VLTX_RECORD_OFFSET(ModuleInfo, saveStreamLimited, 2072);

#endif
