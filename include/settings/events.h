/* Settings records of the event rules and notification targets, and the
 * records that accessors name although no repository stores them.
 *
 * alarmd receives and returns these whole on the event queue.  Integers
 * are 32-bit little-endian; char fields are NUL-terminated, zero-padded. */
#ifndef VLTX_SETTINGS_EVENTS_H
#define VLTX_SETTINGS_EVENTS_H

#include "settings/layout.h"

/* ---- event rules ------------------------------------------------------ */

struct EventSchedule {
    int32_t type; /* 1: hex week mask; otherwise "d:hhmm-n" list */
    char time[128];
};

struct EventSpeaker {
    char name[64];
};

struct MailInfo {
    char senderAddress[64];
    char receiverAddress1[256];
    char receiverAddress2[256];
    char senderName[64];
    char subject[64];
};
VLTX_RECORD_SIZE(MailInfo, 704);

struct EventUdpTarget {
    int32_t addressType;
    char hostname[64];
    char ipAddress[32];
    char ipv6Address[48];
    int32_t portNo;
    int32_t duration;
    char message[128];
};
VLTX_RECORD_SIZE(EventUdpTarget, 284);

struct EventMulticastTarget {
    int32_t addressType;
    char ipAddress[32];
    char ipv6Address[48];
    int32_t portNo;
    int32_t duration;
    int32_t ttl;
    char message[128];
};
VLTX_RECORD_SIZE(EventMulticastTarget, 224);

struct EventRuleSetting { /* one rule */
    int32_t enabled;
    char token[128];
    char eventName[128];
    EventSchedule sched;
    char actions[128];
    char eventCondStr[256];
    EventSpeaker speaker;
    MailInfo mail;
    EventUdpTarget udp;
    EventMulticastTarget multicast;
    int32_t snapshotInterval;
};
VLTX_RECORD_SIZE(EventRuleSetting, 2056);
VLTX_RECORD_OFFSET(EventRuleSetting, sched, 260);
VLTX_RECORD_OFFSET(EventRuleSetting, actions, 392);
VLTX_RECORD_OFFSET(EventRuleSetting, eventCondStr, 520);
VLTX_RECORD_OFFSET(EventRuleSetting, speaker, 776);
VLTX_RECORD_OFFSET(EventRuleSetting, mail, 840);
VLTX_RECORD_OFFSET(EventRuleSetting, udp, 1544);
VLTX_RECORD_OFFSET(EventRuleSetting, multicast, 1828);
VLTX_RECORD_OFFSET(EventRuleSetting, snapshotInterval, 2052);

struct EventRuleList {
    int32_t size;
    EventRuleSetting cEntry[15];
};

struct EventPolicySetting { /* repository "Event" */
    EventRuleList ruleList;
};
VLTX_RECORD_SIZE(EventPolicySetting, 30844);
VLTX_RECORD_OFFSET(EventPolicySetting, ruleList.cEntry[14], 28788);

/* ---- notification targets -------------------------------------------- */

struct EmailServer {
    int32_t authenticationMode;
    int32_t portNo;
    char smtpServerHostName[65];
    char accountName[65];
    char password[66];
};
VLTX_RECORD_SIZE(EmailServer, 204);

struct EmailSetting {
    EmailServer primary;
    EmailServer secondary;
};
VLTX_RECORD_SIZE(EmailSetting, 408);

struct FTPServer {
    int32_t addressType;
    char hostname[64];
    char ipAddress[32];
    char ipv6Address[48];
    int32_t portNo;
    char accountName[64];
    char password[64];
    int32_t passiveModeEnabled;
    char ShareDIR[32];
};
VLTX_RECORD_SIZE(FTPServer, 316);
VLTX_RECORD_OFFSET(FTPServer, passiveModeEnabled, 280);

struct FTPSetting {
    FTPServer primary;
    FTPServer secondary;
};
VLTX_RECORD_SIZE(FTPSetting, 632);

struct SambaSetting { /* repository "Samba" */
    char hostDns[33];
    char ipAddress[33];
    char ipv6Address[49];
    char userName[17];
    char password[20];
    int32_t addressType;
    char preserve[12];
    char workGroup[33];
    char shareDIR[35];
};
VLTX_RECORD_SIZE(SambaSetting, 236);
VLTX_RECORD_OFFSET(SambaSetting, userName, 115);
VLTX_RECORD_OFFSET(SambaSetting, addressType, 152);
VLTX_RECORD_OFFSET(SambaSetting, shareDIR, 201);

struct EventHttpTransport {
    uint8_t unmapped[28]; /* no key covers these bytes */
    char destURL[128];
    char destMsg[128];
    char username[16];
    char password[20];
};

/* Repository "EventHttp".  Bytes 4..39 have no key; alarmd's event
 * subscriptions reuse the layout and carry their id and timeout at 4 and 8. */
struct EventHttpSetting {
    int32_t enabled;
    uint8_t unmapped4[8];
    EventHttpTransport transport;
};
VLTX_RECORD_SIZE(EventHttpSetting, 332);
VLTX_RECORD_OFFSET(EventHttpSetting, transport, 12);
VLTX_RECORD_OFFSET(EventHttpSetting, transport.destURL, 40);
VLTX_RECORD_OFFSET(EventHttpSetting, transport.destMsg, 168);
VLTX_RECORD_OFFSET(EventHttpSetting, transport.username, 296);
VLTX_RECORD_OFFSET(EventHttpSetting, transport.password, 312);

struct ConsumerEventTarget { /* consumer (NVR) UDP target */
    int32_t enabled;
    int32_t addressType;
    char hostname[64];
    char ipAddress[32];
    char ipv6Address[48];
    int32_t portNo;
    int32_t duration;
    char message[128];
};
VLTX_RECORD_SIZE(ConsumerEventTarget, 288);

struct ConsumerEventSetting {
    ConsumerEventTarget primary;
    ConsumerEventTarget secondary;
};
VLTX_RECORD_SIZE(ConsumerEventSetting, 576);

struct AlarmMediaInfo { /* alarm-clip buffering */
    int32_t preAlarmInterval;
    int32_t postAlarmInterval;
    int32_t maxBufferSize;
};
VLTX_RECORD_SIZE(AlarmMediaInfo, 12);

struct MDPolicySetting { /* motion-event rate limit */
    int32_t interval;    /* window in milliseconds */
    int32_t count;       /* events allowed in the window */
};
VLTX_RECORD_SIZE(MDPolicySetting, 8);

/* ---- records without a repository --------------------------------------
 * Every access to these answers 1 (a load also zeroes the record); their
 * sizes are fixed by the accessors and peers. */

struct ScheduleSetting { /* one schedule; only name's place is fixed */
    int32_t enabled;
    int32_t type;
    char name[32];
    char time[64];
};
VLTX_RECORD_SIZE(ScheduleSetting, 104);
VLTX_RECORD_OFFSET(ScheduleSetting, name, 8);

struct ScheduleList {
    int32_t size;
    ScheduleSetting sEntry[20];
};

struct ScheduleSetSetting {
    ScheduleList sList;
};
VLTX_RECORD_SIZE(ScheduleSetSetting, 2084);

/* Four words: two flags (0 or 1), then a value 6..30 and a value 30..180.
 * "VideoRecord.circulateEnabled" is written by outside programs only. */
struct VideoRecord {
    int32_t enabled;
    int32_t circulateEnabled;
    int32_t value8;
    int32_t value12;
};
VLTX_RECORD_SIZE(VideoRecord, 16);

struct PIRSensor {
    int32_t sensitivity; /* 1..10 */
    int32_t enabled;     /* 0 or 1 */
};
VLTX_RECORD_SIZE(PIRSensor, 8);

struct LightCTL { /* white-LED control */
    int32_t mode;
    int32_t level;
};
VLTX_RECORD_SIZE(LightCTL, 8);

struct LiveViewLight { /* white LED during live view */
    int32_t enabled;
    int32_t level;
    int32_t mode;
    int32_t duration;
};
VLTX_RECORD_SIZE(LiveViewLight, 16);

struct LightEntry { /* only name's place is fixed */
    char name[16];
    int32_t enabled;
    int32_t mode;
    int32_t level;
    int32_t duration;
};
VLTX_RECORD_SIZE(LightEntry, 32);

struct LightList {
    int32_t size;
    LightEntry lightEntry[3];
};

struct Light {
    LightList lightList;
};
VLTX_RECORD_SIZE(Light, 100);

#endif
