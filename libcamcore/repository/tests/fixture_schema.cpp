/*
 * Builds a constant schema table in three layers: field rows describe structures, category arrays
 * give those structures names, and the repository table collects the category arrays. Levels are
 * joined by name rather than by pointer, so a nested group or list is reached by looking up its
 * field name among the categories of the same repository. In each repository the first category
 * bears the repository's own name and describes the whole record. The two functions at the end
 * expose the table and its row count, the pair that schema_use_table takes.
 */
#include "fixture_schema.h"

namespace fx {
namespace {

// Three levels lead to a user: the record, its list, then the element. The list takes 4 + 10 * 68
// = 684 bytes, which is also the record size.
const FieldDesc kUserSet[] = {SCHEMA_LIST(UserSet, userList)};
const FieldDesc kUserList[] = {SCHEMA_LIST_FIELDS(UserList, users)};
const FieldDesc kUser[] = {SCHEMA_INT(User, index), SCHEMA_STRING(User, username), SCHEMA_STRING(User, password),
                           SCHEMA_INT(User, privilege)};
const CategoryInfo kUserCats[] = {SCHEMA_CATEGORY("UserSetSetting", kUserSet, UserSet),
                                  SCHEMA_CATEGORY("userList", kUserList, UserList),
                                  SCHEMA_CATEGORY("users", kUser, User)};

const FieldDesc kChannelSet[] = {SCHEMA_LIST(ChannelSet, channelList)};
const FieldDesc kChannelList[] = {SCHEMA_LIST_FIELDS(ChannelList, channels)};
const FieldDesc kChannel[] = {SCHEMA_INT(Channel, index), SCHEMA_STRING(Channel, name), SCHEMA_NESTED(Channel, video),
                              SCHEMA_NESTED(Channel, audio), SCHEMA_NESTED(Channel, meta)};
const FieldDesc kVideo[] = {SCHEMA_INT(Video, enabled), SCHEMA_NESTED(Video, format)};
const FieldDesc kAudio[] = {SCHEMA_INT(Audio, enabled), SCHEMA_NESTED(Audio, format)};
const FieldDesc kMeta[] = {SCHEMA_NESTED(Meta, format)};
const FieldDesc kVideoFormat[] = {SCHEMA_STRING(VideoFormat, codecType), SCHEMA_INT(VideoFormat, width),
                                  SCHEMA_INT(VideoFormat, height)};
const FieldDesc kAudioFormat[] = {SCHEMA_STRING(AudioFormat, codecType), SCHEMA_INT(AudioFormat, sampleRate)};
const FieldDesc kMetaFormat[] = {SCHEMA_INT(MetaFormat, enabled)};
// The three "format" entries differ only in their path pattern. Without the patterns the first
// would answer for audio and meta as well, giving a 24-byte layout where those groups have 20 and
// 4 bytes.
const CategoryInfo kChannelCats[] = {SCHEMA_CATEGORY("ChannelSetSetting", kChannelSet, ChannelSet),
                                     SCHEMA_CATEGORY("channelList", kChannelList, ChannelList),
                                     SCHEMA_CATEGORY("channels", kChannel, Channel),
                                     SCHEMA_CATEGORY("video", kVideo, Video),
                                     SCHEMA_CATEGORY("audio", kAudio, Audio),
                                     SCHEMA_CATEGORY("meta", kMeta, Meta),
                                     SCHEMA_CATEGORY_AT("format", kVideoFormat, VideoFormat, "video.format"),
                                     SCHEMA_CATEGORY_AT("format", kAudioFormat, AudioFormat, "audio.format"),
                                     SCHEMA_CATEGORY_AT("format", kMetaFormat, MetaFormat, "meta.format")};

const FieldDesc kMD[] = {SCHEMA_LIST(MD, MDList)};
const FieldDesc kMDList[] = {SCHEMA_LIST_FIELDS(MDItems, MDEntry)};
// The region list sits inside each element, so offsets add up over two lists: the first region of
// the first entry starts at 4 + 12 + 4 = 20 in the record.
const FieldDesc kMDEntry[] = {SCHEMA_INT(MDItem, channelIndex), SCHEMA_INT(MDItem, detectionInterval),
                              SCHEMA_INT(MDItem, enabled), SCHEMA_LIST(MDItem, MDRList)};
const FieldDesc kRegionList[] = {SCHEMA_LIST_FIELDS(RegionList, regionEntry)};
const FieldDesc kRegion[] = {SCHEMA_INT(Region, x),      SCHEMA_INT(Region, y),           SCHEMA_INT(Region, x1),
                             SCHEMA_INT(Region, y1),     SCHEMA_INT(Region, sensitivity), SCHEMA_INT(Region, threshold),
                             SCHEMA_INT(Region, enabled)};
// Categories carry the member name, not the type name, so the MDItems structure is found as
// "MDList".
const CategoryInfo kMDCats[] = {SCHEMA_CATEGORY("MD", kMD, MD), SCHEMA_CATEGORY("MDList", kMDList, MDItems),
                                SCHEMA_CATEGORY("MDEntry", kMDEntry, MDItem),
                                SCHEMA_CATEGORY("MDRList", kRegionList, RegionList),
                                SCHEMA_CATEGORY("regionEntry", kRegion, Region)};

const FieldDesc kEvent[] = {SCHEMA_LIST(Event, ruleList)};
const FieldDesc kRuleList[] = {SCHEMA_LIST_FIELDS(RuleList, cEntry)};
// The mail group starts at 4 + 32 + 4 = 40 within a rule, and its own fields count from 0 again.
const FieldDesc kRule[] = {SCHEMA_INT(Rule, enabled), SCHEMA_STRING(Rule, token), SCHEMA_INT(Rule, snapshotInterval),
                           SCHEMA_NESTED(Rule, mail)};
const FieldDesc kMail[] = {SCHEMA_STRING(Mail, receiver), SCHEMA_STRING(Mail, subject)};
const CategoryInfo kEventCats[] = {SCHEMA_CATEGORY("Event", kEvent, Event),
                                   SCHEMA_CATEGORY("ruleList", kRuleList, RuleList),
                                   SCHEMA_CATEGORY("cEntry", kRule, Rule), SCHEMA_CATEGORY("mail", kMail, Mail)};

// Here the count and the array are direct members of the record, with no list category around
// them. The count is at offset 20 and the array at 24, covering 3 * 16 = 48 bytes. The unmapped
// member at 72 has no row, so the record is larger than its keys account for.
const FieldDesc kPlain[] = {SCHEMA_INT(Plain, mode), SCHEMA_STRING(Plain, server), SCHEMA_NESTED(Plain, manual),
                            SCHEMA_TYPED_(Plain, size, "size", FIELD_COUNT),
                            SCHEMA_ROW("buddy", offsetof(Plain, buddy), FIELD_ARRAY, sizeof(Plain::buddy))};
// The pad bytes have no row, though they count towards the structure's 8 bytes.
const FieldDesc kManual[] = {SCHEMA_INT(Manual, year), SCHEMA_BYTE(Manual, dst)};
const FieldDesc kBuddy[] = {SCHEMA_STRING(Buddy, name), SCHEMA_INT(Buddy, allowed)};
const CategoryInfo kPlainCats[] = {SCHEMA_CATEGORY("Plain", kPlain, Plain), SCHEMA_CATEGORY("manual", kManual, Manual),
                                   SCHEMA_CATEGORY("buddy", kBuddy, Buddy)};

// The "dhcp" group has width 0 and shares offset 4 with password, which is listed twice on
// purpose. The last two rows give their types as bare numbers and overlap flag at offset 0.
const FieldDesc kQuirky[] = {SCHEMA_INT(Quirky, flag),        SCHEMA_ROW("dhcp", 4, FIELD_NESTED, 0),
                             SCHEMA_STRING(Quirky, password), SCHEMA_STRING(Quirky, password),
                             SCHEMA_ROW("ignored5", 0, 5, 4), SCHEMA_ROW("ignored9", 0, 9, 4)};
// The empty category must still be present, so that looking up "dhcp" succeeds and yields a group
// without fields rather than a failure.
const CategoryInfo kQuirkyCats[] = {SCHEMA_CATEGORY("Quirky", kQuirky, Quirky), SCHEMA_CATEGORY_EMPTY("dhcp")};

// A repository whose element category is missing, to prove result 6.
const FieldDesc kBroken[] = {SCHEMA_LIST(UserSet, userList)};
// The record and its list resolve, but the list's "users" element has no category here, so the
// lookup fails only at the third level.
const CategoryInfo kBrokenCats[] = {SCHEMA_CATEGORY("Broken", kBroken, UserSet),
                                    SCHEMA_CATEGORY("userList", kUserList, UserList)};

const DataInfo kTable[] = {
    SCHEMA_REPOSITORY("UserSetSetting", kUserCats),
    SCHEMA_REPOSITORY("ChannelSetSetting", kChannelCats),
    SCHEMA_REPOSITORY("MD", kMDCats),
    SCHEMA_REPOSITORY("Event", kEventCats),
    SCHEMA_REPOSITORY("Plain", kPlainCats),
    SCHEMA_REPOSITORY("Quirky", kQuirkyCats),
    SCHEMA_REPOSITORY("Broken", kBrokenCats),
};

}  // namespace

// The table has static storage, so the pointer can stay installed for the rest of the program.
const DataInfo *table() { return kTable; }
uint32_t tableSize() { return sizeof(kTable) / sizeof(kTable[0]); }

}  // namespace fx
