// Rule actions: the parsed (action, destination) pairs of a rule, the set
// that merges every matching rule's pairs for one event, and its execution.
#ifndef ALARMD_EVENT_ACTION_H
#define ALARMD_EVENT_ACTION_H

#include <stdint.h>

#include "event_packet.h"
#include "settings/records.h"

enum {
    ACTION_SAVESTREAM = 1,
    ACTION_SNAPSHOT = 2,
    ACTION_EMAIL = 3,
    ACTION_LIGHTLED = 4,
    ACTION_SPEAKER = 5,
    ACTION_DO = 6,
    ACTION_HTTP = 8,
    ACTION_UDP = 9,
    ACTION_MULTICAST = 10,
};

enum {
    DEST_NONE = 0,
    DEST_FTP = 1,
    DEST_EMAIL = 2,
    DEST_SAMBA = 3,
    DEST_SD = 4,
    DEST_YOUTUBE = 5,
    DEST_HTTP = 6,
};

#define MAX_ACTION_ITEMS 15
#define MSG_IO_TRIGGER_LIGHTLED 0x9010
#define MSG_IO_TRIGGER_DO 0x9011
#define MSG_IO_START_AUDIO_PLAYBACK 0x9107

struct SEventActionItem {
    int32_t valid;
    int32_t action;
    int32_t destination;
};

struct SEventActionList {
    int32_t count;  // the capacity, always MAX_ACTION_ITEMS
    SEventActionItem items[MAX_ACTION_ITEMS];
};

struct SEventActionSet {
    int32_t saveStream;
    int32_t saveStreamFtp, saveStreamSamba, saveStreamEmail, saveStreamSd, saveStreamYoutube;
    int32_t snapshot;
    int32_t snapshotFtp, snapshotSamba, snapshotEmail, snapshotSd, snapshotHttp;
    int32_t email;
    int32_t mailSet;
    MailInfo mail;
    int32_t lightLed;
    int32_t speaker;
    int32_t speakerClipSet;
    char speakerClip[64];
    int32_t digitalOut;
    int32_t http;
    int32_t udp;
    int32_t udpSet;
    EventUdpTarget udpBlock;
    int32_t multicast;
    int32_t multicastSet;
    EventMulticastTarget multicastBlock;
};

int eventAction_parse(SEventActionList *list, const char *text);
int actionSet_merge(SEventActionSet *set, const SEventActionList *list, const char *speakerClip, const MailInfo *mail,
                    const EventUdpTarget *udpBlock, const EventMulticastTarget *multicastBlock);
int actionSet_execute(SEventActionSet *set, const SEventPacket *packet);
// The video channel (1 to 5) of a channel-bound event; 0, or 1 with a warning.
int eventAction_channel(const SEventPacket *packet, int *channel);

#endif
