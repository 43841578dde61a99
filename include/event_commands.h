/* Command ids of the event family (served by alarmd).  Posts come with
 * needReply 0, sends with needReply 1; MSG_POST_EVENT is in event_packet.h. */
#ifndef EVENT_COMMANDS_H
#define EVENT_COMMANDS_H

/* The second byte groups the ids: 0xC1 for policies and rules, 0xC2 for settings, 0xC3 for
   subscriptions. */
#define MSG_SET_EVENT_POLICY          0xC101
#define MSG_GET_EVENT_POLICY          0xC102
#define MSG_ADD_EVENT_RULE            0xC103
#define MSG_UPDATE_EVENT_RULE         0xC104
#define MSG_REMOVE_EVENT_RULE         0xC105
#define MSG_GET_EVENT_RULE            0xC106
#define MSG_REMOVE_ALL_EVENT_RULES    0xC107
/* Five rule ids precede this pair, so here the set id is even; parity does not tell a set from a
   get. */
#define MSG_SET_MD_POLICY             0xC108
#define MSG_GET_MD_POLICY             0xC109
/* In this group each get id is its set id plus one, as in 0xC207 and 0xC208. */
#define MSG_SET_EMAIL_SETTING         0xC201
#define MSG_GET_EMAIL_SETTING         0xC202
#define MSG_SET_FTP_SETTING           0xC203
#define MSG_GET_FTP_SETTING           0xC204
#define MSG_SET_ALARM_MEDIA_INFO      0xC205
#define MSG_GET_ALARM_MEDIA_INFO      0xC206
#define MSG_SET_SAMBA                 0xC207
#define MSG_GET_SAMBA                 0xC208
#define MSG_SET_EVENTHTTP             0xC209
#define MSG_GET_EVENTHTTP             0xC20A
#define MSG_SET_CONSUMER_EVENT        0xC20B
#define MSG_GET_CONSUMER_EVENT        0xC20C
/* Holds the group's first number, so the subscription ids start at 0xC302. */
#define MSG_EVENT_RESERVED_C301       0xC301
#define MSG_ADD_EVENT_SUBSCRIPTION    0xC302
#define MSG_RENEW_EVENT_SUBSCRIPTION  0xC303
#define MSG_CANCEL_EVENT_SUBSCRIPTION 0xC304

#endif
