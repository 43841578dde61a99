// The live status of a stream session, as a client reports it to the worker and the
// worker keeps it for the filter.
#pragma once

namespace oska {

enum LiveStatus : int {
    kStatusNone = 0,
    kStatusStarted = 1,
    kStatusResumed = 2,
    kStatusInterrupted = 3,
    kStatusShutdown = 4,
};

}  // namespace oska
