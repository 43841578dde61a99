// Presentation times for the stand-in's live sources.
//
// appsrc's do-timestamp stamps a buffer as it is pushed, from the clock and
// base time the source has then.  While the pipeline goes to PLAYING a source
// has the new clock before it has the base time that goes with it, and a
// buffer pushed in that moment is stamped with the clock's whole reading
// (hours ahead of the stream); the RTSP server's sinks, which play in time,
// then hold that stream for good.  So the sources are made without
// do-timestamp: a buffer pushed while its source plays (both values set) is
// stamped as it is pushed, and one pushed before then as it leaves the
// source, on the source's streaming thread, which for a live source runs only
// while the source plays.
#pragma once

#include <gst/app/gstappsrc.h>

// The launch-line options of such a source (no do-timestamp), for string
// literals of launch lines.
#define SOURCE_STAMPS_LIVE "is-live=true format=time "

namespace source_stamps {

// Stamps each buffer leaving `src` that carries no time with the running
// time it leaves at.
void stampAsSent(GstAppSrc *src);

// Pushes `b` into `src` (taking it), stamped with the running time now when
// the source plays; the flow return of the push.
GstFlowReturn pushStamped(GstAppSrc *src, GstBuffer *b);

}  // namespace source_stamps
