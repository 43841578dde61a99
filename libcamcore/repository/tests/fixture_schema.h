// A small schema shaped like the camera's records: a keyed list of users, a
// list of channels whose elements hold three "format" groups, motion entries
// with a nested region list, event rules with a nested mail group, a plain
// record with groups, a byte and an element array, and a few quirky rows.
#pragma once

#include "schema.h"

#include <stdint.h>

namespace fx {

struct User {
    int32_t index;
    char username[30];
    char password[30];
    int32_t privilege;
};
struct UserList {
    int32_t size;
    User users[10];
};
struct UserSet {
    UserList userList;
};
static_assert(sizeof(User) == 68 && sizeof(UserSet) == 684, "user layout");

struct VideoFormat {
    char codecType[16];
    int32_t width;
    int32_t height;
};
struct AudioFormat {
    char codecType[16];
    int32_t sampleRate;
};
struct MetaFormat {
    int32_t enabled;
};
struct Video {
    int32_t enabled;
    VideoFormat format;
};
struct Audio {
    int32_t enabled;
    AudioFormat format;
};
struct Meta {
    MetaFormat format;
};
struct Channel {
    int32_t index;
    char name[16];
    Video video;
    Audio audio;
    Meta meta;
};
struct ChannelList {
    int32_t size;
    Channel channels[5];
};
struct ChannelSet {
    ChannelList channelList;
};

struct Region {
    int32_t x, y, x1, y1, sensitivity, threshold, enabled;
};
struct RegionList {
    int32_t size;
    Region regionEntry[5];
};
struct MDItem {
    int32_t channelIndex;
    int32_t detectionInterval;
    int32_t enabled;
    RegionList MDRList;
};
struct MDItems {
    int32_t size;
    MDItem MDEntry[5];
};
struct MD {
    MDItems MDList;
};
static_assert(sizeof(Region) == 28 && sizeof(MDItem) == 156 && sizeof(MD) == 784, "md layout");

struct Mail {
    char receiver[64];
    char subject[64];
};
struct Rule {
    int32_t enabled;
    char token[32];
    int32_t snapshotInterval;
    Mail mail;
};
struct RuleList {
    int32_t size;
    Rule cEntry[15];
};
struct Event {
    RuleList ruleList;
};

struct Manual {
    int32_t year;
    uint8_t dst;
    uint8_t pad[3];
};
struct Buddy {
    char name[12];
    int32_t allowed;
};
struct Plain {
    int32_t mode;
    char server[8];
    Manual manual;
    int32_t size;  // count of `buddy`, an element array
    Buddy buddy[3];
    int32_t unmapped;  // bytes no key covers
};

// A record whose one group has no fields and shares an offset, and whose
// key is declared twice (both quirks of the real table).
struct Quirky {
    int32_t flag;
    char password[16];
};

const DataInfo *table();
uint32_t tableSize();

}  // namespace fx
