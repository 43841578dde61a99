// Parsing rule schedules into week intervals and testing times against them.
#include "event_schedule.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "record_field.h"

namespace {

constexpr int kWeekHours = 168;

std::vector<std::string> split(const std::string &text, char at)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t to = text.find(at, from);
        parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos)
            return parts;
        from = to + 1;
    }
}

void clear_intervals(SEventSchedule *schedule) { memset(schedule->intervals, 0, sizeof schedule->intervals); }

void set_interval(SEventInterval &i, int day, int hour, int min, int duration)
{
    i.valid = 1;
    i.day = day;
    i.hour = hour;
    i.min = min;
    i.sec = 0;
    i.duration = duration;
    i.begin = day * 86400 + hour * 3600 + min * 60;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // upper case and anything else is skipped
}

// Fills the week's hours from the tokens; false when the text is too long.
bool fill_hours(const char *text, bool (&on)[kWeekHours])
{
    int filled = 0;
    for (const std::string &token : split(text, ',')) {
        if (filled >= kWeekHours || token.size() > 6)
            return false;
        for (char c : token) {
            int v = hex_value(c);
            if (v < 0)
                continue;
            if (filled + 4 > kWeekHours)
                return false;
            for (int bit = 3; bit >= 0; bit--)
                on[filled++] = (v >> bit) & 1;
        }
    }
    return true;
}

// Turns the hours into runs, starting at the first on hour after an off
// hour so that a run over Saturday midnight stays one interval.
void hours_to_intervals(const bool (&on)[kWeekHours], SEventSchedule *schedule)
{
    int count = 0;
    for (bool h : on)
        count += h;
    if (count == kWeekHours) {
        set_interval(schedule->intervals[0], 0, 0, 0, WEEK_SECONDS);
        return;
    }
    if (count == 0)
        return;
    int off = 0;
    while (on[off])
        off++;
    int anchor = off;
    while (!on[anchor])
        anchor = (anchor + 1) % kWeekHours;
    int n = 0;
    int start = anchor;
    do {
        int length = 0;
        while (on[(start + length) % kWeekHours])
            length++;
        set_interval(schedule->intervals[n++], start / 24, start % 24, 0, length * 3600);
        int next = (start + length) % kWeekHours;
        while (!on[next] && next != anchor)
            next = (next + 1) % kWeekHours;
        start = next;
    } while (start != anchor && n < MAX_SCHEDULE_INTERVALS);
}

struct ListToken {
    int day, hour, min, minutes;
};

// "D:HHMM-N"; false for a token outside the week or a negative duration
// (which would otherwise wrap into almost the whole week).  A duration of 0
// is read: such a token covers nothing.
bool read_token(const std::string &token, ListToken &t)
{
    int hhmm;
    if (sscanf(token.c_str(), "%d:%d-%d", &t.day, &hhmm, &t.minutes) != 3)
        return false;
    t.hour = hhmm / 100;
    t.min = hhmm % 100;
    return t.day >= 0 && t.day <= 6 && t.hour >= 0 && t.hour <= 23 && t.min >= 0 && t.min <= 59 && t.minutes >= 0 &&
           t.minutes <= 1440;
}

void print_intervals(const SEventSchedule *schedule, bool withBegin)
{
    for (int i = 0; i < MAX_SCHEDULE_INTERVALS; i++) {
        const SEventInterval &v = schedule->intervals[i];
        if (!v.valid)
            continue;
        if (withBegin)
            printf("(%d) day:%d hour:%d min:%d sec:%d dur:%d begin:%d\n", i + 1, v.day, v.hour, v.min, v.sec,
                   v.duration, v.begin);
        else
            printf("(%d) day:%d hour:%d min:%d sec:%d dur:%d\n", i + 1, v.day, v.hour, v.min, v.sec, v.duration);
    }
}

bool interval_covers(const SEventInterval &v, int32_t t)
{
    int32_t end = static_cast<int32_t>((static_cast<int64_t>(v.begin) + v.duration) % WEEK_SECONDS);
    if (v.begin < end)
        return v.begin <= t && t < end;
    if (v.begin > end)
        return t >= v.begin || t < end;
    return v.duration == WEEK_SECONDS;
}

}  // namespace

int schedule_parseHours(SEventSchedule *schedule, const char *text)
{
    bool on[kWeekHours] = {};
    if (!fill_hours(text, on)) {
        clear_intervals(schedule);
        return 1;
    }
    clear_intervals(schedule);
    hours_to_intervals(on, schedule);
    print_intervals(schedule, true);
    return 0;
}

int schedule_parseList(SEventSchedule *schedule, const char *text)
{
    std::vector<ListToken> tokens;
    if (*text) {
        for (const std::string &token : split(text, ',')) {
            ListToken t;
            if (!read_token(token, t))
                return 1;       // the earlier intervals stay
            if (t.minutes > 0)  // an empty token adds no interval
                tokens.push_back(t);
        }
    }
    clear_intervals(schedule);
    for (size_t i = 0; i < tokens.size() && i < MAX_SCHEDULE_INTERVALS; i++)
        set_interval(schedule->intervals[i], tokens[i].day, tokens[i].hour, tokens[i].min, tokens[i].minutes * 60);
    print_intervals(schedule, false);
    return 0;
}

int schedule_parse(SEventSchedule *schedule, const EventSchedule *sched)
{
    schedule->type = sched->type;
    std::string text = field_text(sched->time);
    if (sched->type == 1)
        schedule_parseHours(schedule, text.c_str());
    else if (sched->type == 2)
        schedule_parseList(schedule, text.c_str());
    return 0;
}

bool schedule_coversWeekSecond(const SEventSchedule *schedule, int32_t t)
{
    for (const SEventInterval &v : schedule->intervals)
        if (v.valid && interval_covers(v, t))
            return true;
    return false;
}

int schedule_covers(const SEventSchedule *schedule, int32_t time)
{
    if (schedule->type == 0)
        return 1;
    if (schedule->type != 1 && schedule->type != 2)
        return 0;
    time_t when = time;
    struct tm local;
    if (!localtime_r(&when, &local)) {
        printf("localtime failed\n");
        return 0;
    }
    int32_t t = local.tm_wday * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return schedule_coversWeekSecond(schedule, t) ? 1 : 0;
}

int eventCond_parse(int32_t *table, const char *text)
{
    memset(table, 0, EVENT_COND_ENTRIES * sizeof(int32_t));
    std::string limited(text, strnlen(text, 255));
    auto reject = [table] {
        memset(table, 0, EVENT_COND_ENTRIES * sizeof(int32_t));
        return 1;
    };
    if (limited.empty())
        return reject();
    static const char *const names[] = {"SRC_CH1", "SRC_CH2", "SRC_CH3", "SRC_CH4"};
    for (const std::string &part : split(limited, '-')) {
        size_t colon = part.find(':');
        if (colon == std::string::npos || colon > 63)
            return reject();
        std::string name = part.substr(0, colon);
        int index = -1;
        for (int i = 0; i < 4; i++)
            if (name == names[i])
                index = i;
        if (index < 0)
            return reject();
        table[index] = 1;
        std::string list = part.substr(colon + 1);
        if (list.empty())
            continue;
        for (const std::string &number : split(list, ',')) {
            if (number.size() > 63)
                return reject();
            int r = atoi(number.c_str());
            if (r < 1 || r > 3)
                return reject();
            table[16 + 3 * index + r - 1] = 1;
        }
    }
    return 0;
}
