// Presentation times for the stand-in's live sources.
//
// appsrc's do-timestamp stamps a buffer as it is pushed, from the clock and
// base time the source has then.  While the pipeline goes to PLAYING a source
// has the new clock before it has the base time that goes with it, and a
// buffer pushed in that moment is stamped with the clock's whole reading
// (hours ahead of the stream); the RTSP server's sinks, which play in time,
// then hold that stream for good.  So the sources are made without
// do-timestamp, and each buffer is stamped as it leaves its source instead,
// on the source's streaming thread, which for a live source runs only while
// the source plays (with both values set).
#pragma once

#include <gst/app/gstappsrc.h>

// The launch-line options of such a source (no do-timestamp), for string
// literals of launch lines.
#define SOURCE_STAMPS_LIVE "is-live=true format=time "

namespace source_stamps {

// Stamps each buffer leaving `src` that carries no time with the running
// time it leaves at.
void stampAsSent(GstAppSrc *src);

} // namespace source_stamps
