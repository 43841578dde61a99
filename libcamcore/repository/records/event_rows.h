// Schema rows of the event and notification records.  Included once, by
// repository_table.cpp.
#include "schema_rows.h"
#include "settings/events.h"

namespace records {

// ---- EventPolicySetting (repository "Event") ----------------------------------
const FieldDesc kEvent[] = {R_LIST(EventPolicySetting, ruleList)};
// ruleList leads here: the list struct has its own category, named after the member that holds it,
// and cEntry then names the category of a single rule. Plain save stops at the ruleList row, so
// saving "Event" through saveObjectData writes no key by itself.
const FieldDesc kEventRuleList[] = {R_ELEMS(EventRuleList, cEntry)};
// Rows mix plain values with five nested groups, and a nested row is resolved by its own name in
// kEventCats. A walk of one rule by saveNVObject yields 28 values: 6 of its own, then sched 2,
// speaker 1, mail 5, udp 7 and multicast 7. The groups are written whatever the rule's actions
// text says, since no row depends on another's value.
const FieldDesc kEventRule[] = {R_INT(EventRuleSetting, enabled),
                                R_STR(EventRuleSetting, token),
                                R_STR(EventRuleSetting, eventName),
                                R_NEST(EventRuleSetting, sched),
                                R_STR(EventRuleSetting, actions),
                                R_STR(EventRuleSetting, eventCondStr),
                                R_NEST(EventRuleSetting, speaker),
                                R_NEST(EventRuleSetting, mail),
                                R_NEST(EventRuleSetting, udp),
                                R_NEST(EventRuleSetting, multicast),
                                R_INT(EventRuleSetting, snapshotInterval)};
// type is stored as a number and time as text, so a reader gets the time string back exactly as
// the struct held it.
const FieldDesc kEventSchedule[] = {R_INT(EventSchedule, type), R_STR(EventSchedule, time)};
const FieldDesc kEventSpeaker[] = {R_STR(EventSpeaker, name)};
// These rows hold only the addressing and subject of a mail. Server and account values belong to
// the separate EmailSetting record below.
const FieldDesc kMailInfo[] = {R_STR(MailInfo, senderAddress), R_STR(MailInfo, receiverAddress1),
                               R_STR(MailInfo, receiverAddress2), R_STR(MailInfo, senderName),
                               R_STR(MailInfo, subject)};
// addressType does not filter the rows: hostname, ipAddress and ipv6Address are stored side by
// side, so the unused ones keep their text when the type changes.
const FieldDesc kEventUdp[] = {R_INT(EventUdpTarget, addressType), R_STR(EventUdpTarget, hostname),
                               R_STR(EventUdpTarget, ipAddress),   R_STR(EventUdpTarget, ipv6Address),
                               R_INT(EventUdpTarget, portNo),      R_INT(EventUdpTarget, duration),
                               R_STR(EventUdpTarget, message)};
// Differs from the udp rows by having ttl and no hostname. It needs its own table because the
// offsets are taken from EventMulticastTarget.
const FieldDesc kEventMulticast[] = {R_INT(EventMulticastTarget, addressType), R_STR(EventMulticastTarget, ipAddress),
                                     R_STR(EventMulticastTarget, ipv6Address), R_INT(EventMulticastTarget, portNo),
                                     R_INT(EventMulticastTarget, duration),    R_INT(EventMulticastTarget, ttl),
                                     R_STR(EventMulticastTarget, message)};
// The first entry carries the repository name, because saveObjectData uses that name as the
// starting category. The other names must equal the member names in the rows above; a nested row
// without a match makes getCategoryInfo fail and the save of that group return RC_SCHEMA_ERROR.
const CategoryInfo kEventCats[] = {
    R_CAT("Event", kEvent, EventPolicySetting),    R_CAT("ruleList", kEventRuleList, EventRuleList),
    R_CAT("cEntry", kEventRule, EventRuleSetting), R_CAT("sched", kEventSchedule, EventSchedule),
    R_CAT("speaker", kEventSpeaker, EventSpeaker), R_CAT("mail", kMailInfo, MailInfo),
    R_CAT("udp", kEventUdp, EventUdpTarget),       R_CAT("multicast", kEventMulticast, EventMulticastTarget)};

// ---- notification targets ------------------------------------------------------
const FieldDesc kEmail[] = {R_NEST(EmailSetting, primary), R_NEST(EmailSetting, secondary)};
// One table serves both servers, as the nested row supplies the base address and these offsets
// count from there. A full save therefore writes 5 values under primary and 5 under secondary, 10
// in total.
const FieldDesc kEmailServer[] = {R_INT(EmailServer, authenticationMode), R_INT(EmailServer, portNo),
                                  R_STR(EmailServer, smtpServerHostName), R_STR(EmailServer, accountName),
                                  R_STR(EmailServer, password)};
// primary and secondary are listed separately although they share rows, because the lookup goes by
// group name and not by struct type.
const CategoryInfo kEmailCats[] = {R_CAT("EmailSetting", kEmail, EmailSetting),
                                   R_CAT("primary", kEmailServer, EmailServer),
                                   R_CAT("secondary", kEmailServer, EmailServer)};

// The record has no values of its own, only two groups, so what is stored sits one level below
// "FTPSetting".
const FieldDesc kFTP[] = {R_NEST(FTPSetting, primary), R_NEST(FTPSetting, secondary)};
// The member name is also the key, so the capitals in ShareDIR matter. Nine rows for two servers
// make 18 stored values.
const FieldDesc kFTPServer[] = {R_INT(FTPServer, addressType), R_STR(FTPServer, hostname),
                                R_STR(FTPServer, ipAddress),   R_STR(FTPServer, ipv6Address),
                                R_INT(FTPServer, portNo),      R_STR(FTPServer, accountName),
                                R_STR(FTPServer, password),    R_INT(FTPServer, passiveModeEnabled),
                                R_STR(FTPServer, ShareDIR)};
// The names primary and secondary also occur in the mail and consumer tables without a clash,
// since a lookup sees only the categories of one repository.
const CategoryInfo kFTPCats[] = {R_CAT("FTPSetting", kFTP, FTPSetting), R_CAT("primary", kFTPServer, FTPServer),
                                 R_CAT("secondary", kFTPServer, FTPServer)};

// A flat record: nine values directly under the root. Its share key is shareDIR, spelled
// differently from the FTP one, so the two cannot be swapped.
const FieldDesc kSamba[] = {
    R_STR(SambaSetting, hostDns),  R_STR(SambaSetting, ipAddress), R_STR(SambaSetting, ipv6Address),
    R_STR(SambaSetting, userName), R_STR(SambaSetting, password),  R_INT(SambaSetting, addressType),
    R_STR(SambaSetting, preserve), R_STR(SambaSetting, workGroup), R_STR(SambaSetting, shareDIR)};
// The category is "Samba" while the struct is SambaSetting. The shorter name is the one that
// begins the stored paths.
const CategoryInfo kSambaCats[] = {R_CAT("Samba", kSamba, SambaSetting)};

// Bytes 4..11 and the first 28 bytes of transport have no key.
const FieldDesc kEventHttp[] = {R_INT(EventHttpSetting, enabled), R_NEST(EventHttpSetting, transport)};
// Offsets count from the start of transport, not from the record, so the keyless leading bytes are
// already part of them.
const FieldDesc kEventHttpTransport[] = {R_STR(EventHttpTransport, destURL), R_STR(EventHttpTransport, destMsg),
                                         R_STR(EventHttpTransport, username), R_STR(EventHttpTransport, password)};
// Saving this record gives five values: enabled at the root and four texts under transport.
const CategoryInfo kEventHttpCats[] = {R_CAT("EventHttp", kEventHttp, EventHttpSetting),
                                       R_CAT("transport", kEventHttpTransport, EventHttpTransport)};

// Same primary and secondary shape as mail and FTP, with an enabled flag inside each target
// instead of one for the whole record.
const FieldDesc kConsumerEvent[] = {R_NEST(ConsumerEventSetting, primary), R_NEST(ConsumerEventSetting, secondary)};
// Eight rows per target, so 16 values for the record. Both targets are stored even when their
// enabled value is 0.
const FieldDesc kConsumerTarget[] = {R_INT(ConsumerEventTarget, enabled),     R_INT(ConsumerEventTarget, addressType),
                                     R_STR(ConsumerEventTarget, hostname),    R_STR(ConsumerEventTarget, ipAddress),
                                     R_STR(ConsumerEventTarget, ipv6Address), R_INT(ConsumerEventTarget, portNo),
                                     R_INT(ConsumerEventTarget, duration),    R_STR(ConsumerEventTarget, message)};
// Both groups point at one row table, so a row added to kConsumerTarget appears under primary and
// secondary together.
const CategoryInfo kConsumerEventCats[] = {R_CAT("ConsumerEventSetting", kConsumerEvent, ConsumerEventSetting),
                                           R_CAT("primary", kConsumerTarget, ConsumerEventTarget),
                                           R_CAT("secondary", kConsumerTarget, ConsumerEventTarget)};

// Three numbers without groups. The schema stores them as they are; no range is checked on this
// path.
const FieldDesc kAlarmMedia[] = {R_INT(AlarmMediaInfo, preAlarmInterval), R_INT(AlarmMediaInfo, postAlarmInterval),
                                 R_INT(AlarmMediaInfo, maxBufferSize)};
const CategoryInfo kAlarmMediaCats[] = {R_CAT("AlarmMediaInfo", kAlarmMedia, AlarmMediaInfo)};

// A record of its own, apart from the "MD" and "MD1" motion records: saving either of those leaves
// interval and count untouched.
const FieldDesc kMDPolicy[] = {R_INT(MDPolicySetting, interval), R_INT(MDPolicySetting, count)};
const CategoryInfo kMDPolicyCats[] = {R_CAT("MDPolicySetting", kMDPolicy, MDPolicySetting)};

}  // namespace records
