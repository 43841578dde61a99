/*
 * Turns the enabled SCHEDULE rules into one entry per action and decides at each tick which
 * actions start or stop. On a rule change the schedule thread builds a fresh table, carries
 * running state over from the old one and then copies it into place. Evaluation finds the interval
 * covering the current week second and uses the entry's running flag to report starts and stops
 * only at the edges. ruleSchedule_covers stands apart: it reads a rule's stored text directly and
 * needs no table.
 */
#include "schedule_table.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "event_codes.h"
#include "record_field.h"

namespace {

// Intervals are [begin, begin + duration) on the week's circle.  The week
// shift of [hb, hb + duration) (none, a week back, a week on) at which it
// overlaps or touches [b, e), so that intervals across the week's end are
// compared as one line; false when it meets [b, e) at none.
bool meeting_shift(int64_t b, int64_t e, int64_t hb, int64_t duration, int64_t *shifted)
{
    // With [600000, 608400) against an interval at 0, the shift a week on gives c = 604800, which
    // lies inside, so 604800 is returned. Both tests include equality, which is what makes
    // touching intervals meet.
    for (int64_t shift : {int64_t{0}, -int64_t{WEEK_SECONDS}, int64_t{WEEK_SECONDS}}) {
        int64_t c = hb + shift;
        if (c <= e && b <= c + duration) {
            *shifted = c;
            return true;
        }
    }
    return false;
}

}  // namespace

void scheduleType_merge(ScheduleType *entry, const SEventSchedule *schedule)
{
    if (schedule->type == 0) {
        memset(entry->intervals, 0, sizeof entry->intervals);
        // The fields are valid, duration, begin: one interval from week second 0. Earlier ones are
        // cleared because the full week contains them.
        entry->intervals[0] = {1, WEEK_SECONDS, 0};
        return;
    }
    if (schedule->type != 1 && schedule->type != 2)
        return;
    for (const SEventInterval &in : schedule->intervals) {
        if (!in.valid)
            continue;
        int64_t b = in.begin, e = static_cast<int64_t>(in.begin) + in.duration;
        // One pass is enough: the entry's intervals never touch one another, so growing [b, e) by
        // one of them cannot make it reach a slot already skipped.
        for (ScheduleInterval &have : entry->intervals) {
            if (!have.valid)
                continue;
            int64_t hb;
            if (!meeting_shift(b, e, have.begin, have.duration, &hb))
                continue;
            int64_t he = hb + have.duration;
            // The absorbed interval's slot becomes free, so the union always finds room after a
            // merge.
            have.valid = 0;
            b = b < hb ? b : hb;
            e = e > he ? e : he;
        }
        int64_t duration = e - b;
        // A union that closes the circle takes the same form as type 0's full week, whatever its
        // begin was.
        if (duration >= WEEK_SECONDS) {
            b = 0;
            duration = WEEK_SECONDS;
        }
        // A shift back can leave b negative: -3600 becomes 601200. The inner remainder keeps the
        // sign, hence the added week and second remainder.
        b = ((b % WEEK_SECONDS) + WEEK_SECONDS) % WEEK_SECONDS;
        for (ScheduleInterval &slot : entry->intervals) {
            if (!slot.valid) {
                slot = {1, static_cast<int32_t>(duration), static_cast<int32_t>(b)};
                break;
            }
        }
    }
}

int scheduleType_covering(const ScheduleType *entry, int32_t t)
{
    for (int i = 0; i < MAX_SCHEDULE_INTERVALS; i++) {
        const ScheduleInterval &v = entry->intervals[i];
        if (!v.valid)
            continue;
        // Counts seconds since the begin around the circle. For begin 601200, duration 7200 and t
        // 1800, the difference is -599400, plus a week 5400, which is below 7200 and so covered.
        int64_t since = t - static_cast<int64_t>(v.begin);
        if (since < 0)
            since += WEEK_SECONDS;
        if (since < v.duration)
            return i;
    }
    return -1;
}

int32_t schedule_secondsLeft(int32_t begin, int32_t duration, int32_t t)
{
    // Valid only when the interval covers t. For begin 601200, duration 7200 and t 1800 this gives
    // 606600, less a week 1800 seconds.
    int32_t left = begin + duration - t;
    if (t < begin)
        left -= WEEK_SECONDS;
    return left;
}

bool ruleSchedule_covers(const EventSchedule *sched, int weekday, int hour, int minute)
{
    if (sched->type == 0)
        return true;
    std::string text = field_text(sched->time);
    std::vector<std::string> tokens;
    size_t from = 0;
    // Empty tokens are kept, because type 1 uses a token's position as its weekday.
    for (;;) {
        size_t comma = text.find(',', from);
        tokens.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (sched->type == 1) {
        if (weekday < 0 || weekday >= static_cast<int>(tokens.size()) || hour < 0 || hour > 23)
            return false;
        long bits = strtol(tokens[weekday].c_str(), nullptr, 16);
        // Hour 0 is bit 23 and hour 23 is bit 0, so "800001" covers just the first and last hours
        // of the day.
        return (bits >> (23 - hour)) & 1;
    }
    if (sched->type == 2) {
        int now = hour * 60 + minute;
        for (const std::string &t : tokens) {
            if (t.size() < 8 || t[0] - '0' != weekday)
                continue;
            // "1:0830-90" starts at minute 510 and covers minutes 510 to 599 of weekday 1. The
            // size test above guarantees that these fixed positions exist.
            int start = atoi(t.substr(2, 2).c_str()) * 60 + atoi(t.substr(4, 2).c_str());
            // Any length the text holds: compared as minutes past the start,
            // which cannot overflow.
            long long length = strtoll(t.c_str() + 7, nullptr, 10);
            if (start <= now && now - start < length)
                return true;
        }
    }
    return false;
}

void scheduleTable_build(ScheduleType *table, const SEventRuleList *list)
{
    memset(table, 0, sizeof(ScheduleType) * MAX_SCHEDULE_TYPES);
    for (const SEventRule *node = list->head; node; node = node->next) {
        if (node->eventCode != EVENT_SCHEDULE || node->enabled != 1)
            continue;
        int32_t actionId = node->actions.items[0].action;
        ScheduleType *entry = nullptr;
        // Existing groups are searched before a free entry is taken, so an action never gets two
        // entries.
        for (int i = 0; i < MAX_SCHEDULE_TYPES && !entry; i++)
            if (table[i].active && table[i].actionId == actionId)
                entry = &table[i];
        for (int i = 0; i < MAX_SCHEDULE_TYPES && !entry; i++) {
            if (!table[i].active) {
                entry = &table[i];
                entry->active = 1;
                entry->actionId = actionId;
            }
        }
        if (!entry) {
            printf("The types of schedule events reach maximun\n");
            // Later rules are still visited, since their action may already have a group.
            continue;
        }
        scheduleType_merge(entry, &node->schedule);
    }
}

void scheduleTable_carryOver(const ScheduleType *old, ScheduleType *fresh, void (*stop)(int32_t actionId))
{
    for (int i = 0; i < MAX_SCHEDULE_TYPES; i++) {
        const ScheduleType &was = old[i];
        if (!was.active)
            continue;
        ScheduleType *now = nullptr;
        for (int j = 0; j < MAX_SCHEDULE_TYPES && !now; j++)
            if (fresh[j].active && fresh[j].actionId == was.actionId)
                now = &fresh[j];
        // An action that has vanished from the rules is stopped even if its entry was idle, so the
        // callback must cope with that.
        if (!now) {
            printf("orignal schedule was deleted...\n");
            stop(was.actionId);
            continue;
        }
        if (!was.running)
            continue;
        bool kept = false;
        // The comparison uses the interval recorded at the start. A merge that lengthens it
        // therefore counts as a change, even if it still covers the present moment.
        for (const ScheduleInterval &v : now->intervals)
            if (v.valid && v.begin == was.runBegin && v.duration == was.runDuration)
                kept = true;
        if (kept) {
            now->running = was.running;
            now->runBegin = was.runBegin;
            now->runDuration = was.runDuration;
        } else {
            printf("orignal schedule was changed...\n");
            // The fresh entry keeps running at 0 from the build, so the next evaluation starts the
            // action again if an interval covers that time.
            stop(was.actionId);
        }
    }
}

void scheduleTable_print(const ScheduleType *table)
{
    for (int i = 0; i < MAX_SCHEDULE_TYPES; i++) {
        if (!table[i].active)
            continue;
        printf("schedule action idx:%d\n", i + 1);
        for (int k = 0; k < MAX_SCHEDULE_INTERVALS; k++) {
            const ScheduleInterval &v = table[i].intervals[k];
            // Day 0 is Sunday: a begin of 131400 prints as day 1, hour 12, minute 30, second 0.
            if (v.valid)
                printf("(%d) day:%d hour:%d min:%d sec:%d duration:%d\n", k + 1, v.begin / 86400,
                       (v.begin % 86400) / 3600, (v.begin % 3600) / 60, v.begin % 60, v.duration);
        }
    }
}

void scheduleTable_evaluate(ScheduleType *table, int32_t t, ScheduleRequest *request)
{
    // The request must arrive zeroed, since only the fields that apply are written.
    for (int i = 0; i < MAX_SCHEDULE_TYPES; i++) {
        ScheduleType &entry = table[i];
        if (!entry.active)
            continue;
        bool recording = entry.actionId == ACTION_SAVESTREAM, snapshots = entry.actionId == ACTION_SNAPSHOT;
        if (!recording && !snapshots)
            continue;
        int k = scheduleType_covering(&entry, t);
        if (k >= 0) {
            const ScheduleInterval &v = entry.intervals[k];
            // A running recording is reported at every tick, which lets the caller notice that its
            // program ended before the interval did.
            if (recording && entry.running) {
                request->recordingActive = 1;
                request->recordIndex = i;
                continue;
            }
            if (entry.running)
                continue;
            if (recording) {
                request->startRecording = 1;
                request->recordIndex = i;
            } else {
                request->startSnapshot = 1;
                request->snapshotIndex = i;
            }
            request->secondsLeft = schedule_secondsLeft(v.begin, v.duration, t);
            // Marked before the action has really started; the caller sets it back to 0 when the
            // start fails or is put off, so a later tick asks again.
            entry.running = 1;
            entry.runBegin = v.begin;
            entry.runDuration = v.duration;
        } else if (entry.running) {
            if (recording) {
                request->stopRecording = 1;
                request->recordIndex = i;
            } else {
                request->stopSnapshot = 1;
                request->snapshotIndex = i;
            }
            // The caller may set this back to 1 while it waits for a recording to end, and the
            // stop is then requested again at the next tick.
            entry.running = 0;
        }
    }
}
