// Validators against comma-separated lists of allowed values.  Entries
// match only as a whole: "20x240" is not allowed because "320x240" is.
#include <stdio.h>
#include <string.h>

#include "param_validators.h"

namespace {

// Decides whether a value is among those allowed, either in a comma-separated list given by the
// caller or in a table built in here. Numbers, resolutions and video codecs are turned into text
// where needed and looked up by parseString. Audio codecs and time zones use the fixed tables, and
// time zones match by substring instead of as a whole.
bool empty(const char *t) { return !t || !*t; }

const char *const kTimeZones[] = {"GMT",    "WAT",   "AT",     "Zone 2", "NST", "AST", "EST", "CST",
                                  "MST",    "PST",   "YST",    "AHST",   "HST", "NT",  "BST", "IDL",
                                  "NZT",    "GST",   "SAST",   "JST",    "CCT", "JT",  "SST", "NST",
                                  "Zone 5", "First", "Zone 4", "Zone 3", "BT",  "EET", "MET", "CET"};

// Unused subtype slots are null, so a search must skip them before comparing.
struct AudioCodec {
    const char *codec;
    const char *subtypes[10];
};

const AudioCodec kAudioCodecs[] = {
    {"G711", {"AUTO", "PCMU", "PCMA"}},
    {"G726", {"G726-16", "G726-24", "G726-32", "G726-40"}},
    {"AMR",
     {"AUTO", "AMR-MR475", "AMR-MR515", "AMR-MR59", "AMR-MR67", "AMR-MR74", "AMR-MR795", "AMR-MR102", "AMR-MR122"}},
};

}  // namespace

extern "C" {

int parseString(const char *list, const char *entry)
{
    if (!list || !entry)
        return 1;
    size_t want = strlen(entry);
    const char *p = list;
    for (;;) {
        const char *comma = strchr(p, ',');
        size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
        // Lengths are compared first, so "20x240" (6) cannot match "320x240" (7). Case and spaces
        // count.
        if (n == want && strncmp(p, entry, n) == 0)
            return 0;
        if (!comma)
            return 1;
        p = comma + 1;
    }
}

int validateValue(const char *list, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return parseString(list, text);
}

int validateVideoCodecType(const char *list, const char *codec)
{
    // An empty codec is refused up front because parseString would find it in an empty list or
    // between two adjacent commas.
    if (!empty(codec) && parseString(list, codec) == 0)
        return 0;
    printf("VideoCodeType=%s\n", codec ? codec : "");
    return 1;
}

int validateResolution(const char *list, int height, int width)
{
    char text[32];
    snprintf(text, sizeof text, "%dx%d", width, height);
    // The parameters come height first but the text is width first: 240 and 320 give "320x240".
    // Both lookups must fail for a refusal, so 160x112 passes with any list.
    return parseString(list, text) && parseString("160x112", text);
}

int validateAudioCodecType(const char *codec, const char *subtype)
{
    if (!codec || !subtype)
        return 1;
    for (const AudioCodec &c : kAudioCodecs) {
        if (strcmp(codec, c.codec) != 0)
            continue;
        for (const char *s : c.subtypes)
            if (s && strcmp(subtype, s) == 0)
                return 0;
    }
    return 1;
}

int validateTimeZone(const char *text)
{
    if (!text)
        return 7012;
    // A text containing "UTC" anywhere passes without a look at the table, whatever offset follows
    // it.
    if (strstr(text, "UTC"))
        return 0;
    for (const char *zone : kTimeZones)
        if (strstr(text, zone))
            return 0;
    return 7012;
}

}  // extern "C"
