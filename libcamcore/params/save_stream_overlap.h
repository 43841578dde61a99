// The save-stream overlap test of event rules: on models that can save
// only one stream at a time, no two save-stream rules may be active in the
// same minute of the week when at least one of them is scheduled.
#ifndef PARAMS_SAVE_STREAM_OVERLAP_H
#define PARAMS_SAVE_STREAM_OVERLAP_H

#include <stdint.h>

#include "settings/records.h"

namespace params {

const int kWeekMinutes = 7 * 24 * 60;

// Marks (sets to 1) the minutes of the week the schedule covers.  Type 1
// is a lower-case hexadecimal hour mask; any other type a list
// "d:hhmm-n,..." of n-minute periods.  Entries outside the week (a day
// other than 0..6, an hour or minute out of range, no duration) mark
// nothing.
void week_map_mark(const EventSchedule &sched, uint8_t map[kWeekMinutes]);

// 5037 when the rule would save the stream in a minute another stored
// save-stream rule does, else 0.  The update form leaves out the stored
// rule with the same token (the one being replaced).
int save_stream_add_test(const EventRuleSetting &rule);
int save_stream_update_test(const EventRuleSetting &rule);

}  // namespace params

#endif
