// Parsing a rule's action text, merging the actions of every matching rule
// into one set, and running that set once for the event.
#include "event_action.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "action_workers.h"
#include "msgq.h"

namespace {

// Turns a rule's action text into pairs of ids, folds the pairs of several rules into one set of
// flags and data blocks, and starts the work those flags ask for. The caller parses each rule
// once, merges every matching rule into the same SEventActionSet, then executes that set once per
// event. The set must be zeroed before the first merge, because the merge reads its "already
// filled" marks. Where several rules bring mail, UDP, multicast or speaker data, the first one
// merged wins. Unknown words are dropped during parsing, so the later steps see known ids.
struct Keyword {
    const char *name;
    int32_t id;
};

const Keyword actionTable[] = {
    {"SAVESTREAM", ACTION_SAVESTREAM},
    {"SNAPSHOT", ACTION_SNAPSHOT},
    {"EMAIL", ACTION_EMAIL},
    {"LIGHTLED", ACTION_LIGHTLED},
    {"SPEAKER", ACTION_SPEAKER},
    {"DO", ACTION_DO},
    {"HTTP", ACTION_HTTP},
    {"UDP", ACTION_UDP},
    {"MULTICAST", ACTION_MULTICAST},
};

// SMTP is a second spelling of EMAIL; both give DEST_EMAIL, so nothing after parsing can tell them
// apart.
const Keyword destinationTable[] = {
    {"NONE", DEST_NONE},   {"FTP", DEST_FTP}, {"EMAIL", DEST_EMAIL},     {"SMTP", DEST_EMAIL},
    {"SAMBA", DEST_SAMBA}, {"SD", DEST_SD},   {"YOUTUBE", DEST_YOUTUBE}, {"HTTP", DEST_HTTP},
};

constexpr size_t kKeywordMax = 31;

template <size_t N>
int32_t lookup(const Keyword (&table)[N], const std::string &word)
{
    // The match is exact, with case and blanks significant. A miss is -1 and not 0, since 0 is the
    // valid id DEST_NONE.
    if (word.size() > kKeywordMax)
        return -1;
    for (const Keyword &k : table)
        if (word == k.name)
            return k.id;
    return -1;
}

// Copies a block the first time one is offered and ignores later ones. A null block leaves isSet
// at 0, so a rule without data does not keep a later rule from supplying it.
template <typename T>
void fill_once(int32_t &isSet, T &to, const T *from)
{
    if (isSet || !from)
        return;
    memcpy(&to, from, sizeof to);
    isSet = 1;
}

void merge_clip(SEventActionSet *s, int32_t destination, const MailInfo *mail)
{
    s->saveStream = 1;
    switch (destination) {
    case DEST_FTP: s->saveStreamFtp = 1; break;
    case DEST_EMAIL:
        s->saveStreamEmail = 1;
        fill_once(s->mailSet, s->mail, mail);
        break;
    case DEST_SAMBA: s->saveStreamSamba = 1; break;
    case DEST_SD: s->saveStreamSd = 1; break;
    case DEST_YOUTUBE: s->saveStreamYoutube = 1; break;
    default: s->saveStream = 0; break;  // a clip needs somewhere to go
    }
}

// Accepts DEST_HTTP, which a clip does not, and has no case for DEST_YOUTUBE. The mail block is
// shared with clips and the plain mail action, so one recipient setting serves all three.
void merge_snapshot(SEventActionSet *s, int32_t destination, const MailInfo *mail)
{
    s->snapshot = 1;
    switch (destination) {
    case DEST_FTP: s->snapshotFtp = 1; break;
    case DEST_EMAIL:
        s->snapshotEmail = 1;
        fill_once(s->mailSet, s->mail, mail);
        break;
    case DEST_SAMBA: s->snapshotSamba = 1; break;
    case DEST_HTTP: s->snapshotHttp = 1; break;
    case DEST_SD: s->snapshotSd = 1; break;
    default: s->snapshot = 0; break;
    }
}

// Returns nothing, so a request that could not be queued never stops the remaining actions of the
// set.
void io_post(int msgid, const char *what)
{
    if (IO_msgq_trypost(nullptr, 0, msgid) != 0 && errno == EAGAIN)
        fprintf(stderr, "Warning: the I/O daemon's queue is full, %s request dropped\n", what);
}

bool is_detection(int32_t type)
{
    return type == EVENT_MD || type == EVENT_IVAMD || type == EVENT_IVAFZ || type == EVENT_IVAPC;
}

}  // namespace

int eventAction_parse(SEventActionList *list, const char *text)
{
    memset(list, 0, sizeof *list);
    // The count is the capacity and not the number of pairs found; readers must test each item's
    // valid field, which the memset has cleared.
    list->count = MAX_ACTION_ITEMS;
    // At most 127 bytes are read, so the text may fill its field without a terminating zero;
    // anything beyond is ignored.
    std::string copy(text, strnlen(text, 127));
    int n = 0;
    size_t from = 0;
    while (n < MAX_ACTION_ITEMS && from <= copy.size()) {
        size_t to = copy.find(',', from);
        std::string part = copy.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // Moving past the end stops the loop after the last part. "EMAIL:NONE,DO" has its comma at
        // 10, so the next part starts at 11; that part has no comma, so from becomes 14, beyond
        // the size of 13. "DO" has no colon and is skipped.
        from = to == std::string::npos ? copy.size() + 1 : to + 1;
        size_t colon = part.find(':');
        if (colon == std::string::npos)
            continue;
        int32_t action = lookup(actionTable, part.substr(0, colon));
        int32_t destination = lookup(destinationTable, part.substr(colon + 1));
        if (action < 0 || destination < 0)
            continue;
        // n advances just for accepted pairs, so skipped parts use up none of the 15 slots.
        list->items[n++] = {1, action, destination};
    }
    return 0;
}

// The destination matters for clips and snapshots alone; the other actions ignore it. Any of the
// data pointers may be null: the action's flag is still set, and the matching "set" field tells
// whether its block was filled.
int actionSet_merge(SEventActionSet *s, const SEventActionList *list, const char *speakerClip, const MailInfo *mail,
                    const EventUdpTarget *udpBlock, const EventMulticastTarget *multicastBlock)
{
    for (const SEventActionItem &item : list->items) {
        if (!item.valid)
            continue;
        switch (item.action) {
        case ACTION_SAVESTREAM: merge_clip(s, item.destination, mail); break;
        case ACTION_SNAPSHOT: merge_snapshot(s, item.destination, mail); break;
        case ACTION_EMAIL:
            fill_once(s->mailSet, s->mail, mail);
            s->email = 1;
            break;
        case ACTION_LIGHTLED: s->lightLed = 1; break;
        case ACTION_SPEAKER:
            if (!s->speakerClipSet && speakerClip) {
                // Copies the full 64 bytes whatever the text's length, so speakerClip must point
                // to a buffer at least that large.
                memcpy(s->speakerClip, speakerClip, sizeof s->speakerClip);
                s->speakerClipSet = 1;
            }
            s->speaker = 1;
            break;
        case ACTION_DO: s->digitalOut = 1; break;
        case ACTION_HTTP: s->http = 1; break;
        case ACTION_UDP:
            fill_once(s->udpSet, s->udpBlock, udpBlock);
            s->udp = 1;
            break;
        case ACTION_MULTICAST:
            fill_once(s->multicastSet, s->multicastBlock, multicastBlock);
            s->multicast = 1;
            break;
        default: break;
        }
    }
    return 0;
}

int eventAction_channel(const SEventPacket *packet, int *channel)
{
    // Source 0x20003, for example, gives channel 3. On any other source *channel is left
    // untouched.
    if (packet->source >= EVENT_SOURCE_CHANNEL(1) && packet->source <= EVENT_SOURCE_CHANNEL(5)) {
        *channel = packet->source - 0x20000;
        return 0;
    }
    fprintf(stderr, "Warning: cannot finding a suitable channel\n");
    return 1;
}

int actionSet_execute(SEventActionSet *s, const SEventPacket *packet)
{
    int channel = 0;
    if (s->saveStream) {
        // Only EVENT_MD records the channel it came from; every other type records channel 1. An
        // EVENT_MD without a usable channel loses its clip, but the other actions still run.
        if (packet->type != EVENT_MD)
            clip_start(1, s);
        else if (eventAction_channel(packet, &channel) == 0)
            clip_start(channel, s);
    }
    if (s->snapshot) {
        // The split differs from the clip's: all four detection types use the event's own channel
        // here, and the rest take a requested snapshot of channel 1.
        if (!is_detection(packet->type))
            requestedSnapshot_start(1, s);
        else if (eventAction_channel(packet, &channel) == 0)
            detectionSnapshot_start(channel, s);
    }
    // A stopped or slow I/O daemon never holds up the loop: the posts never
    // wait on its full queue, and the speaker request, which waits for a
    // reply, goes from a worker.
    if (s->lightLed)
        io_post(MSG_IO_TRIGGER_LIGHTLED, "light");
    if (s->digitalOut)
        io_post(MSG_IO_TRIGGER_DO, "output");
    if (s->speaker)
        speaker_start(s);
    if (s->email)
        mail_start(s);
    if (s->http)
        http_start(s);
    if (s->udp)
        udp_start(packet->type, packet->source, s);
    if (s->multicast)
        multicast_start(packet->type, packet->source, s);
    return 0;
}
