/*
 * Stamps appsrc buffers with running time, at one of two points. pushStamped does it before
 * queueing if the source already plays; what it leaves unstamped is caught by the pad probe that
 * stampAsSent installs, so that must come before the first push.
 */
#include "source_stamps.h"

namespace source_stamps {

namespace {

// The source's running time now, or NONE without a clock.
GstClockTime runningTime(GstElement *src)
{
    GstClock *clock = gst_element_get_clock(src);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(src);
    gst_object_unref(clock);
    // Clock times are unsigned: a clock at 5 s with base 7 s would wrap to a huge value, so it
    // gives 0.
    return now > base ? now - base : 0;
}

GstPadProbeReturn stamp(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_OK;
    GstElement *src = gst_pad_get_parent_element(pad);
    if (!src)
        return GST_PAD_PROBE_OK;
    const GstClockTime t = runningTime(src);
    gst_object_unref(src);
    if (GST_CLOCK_TIME_IS_VALID(t)) {
        // May return a copy and drop the old reference, so the probe's data must be replaced with
        // the result.
        b = gst_buffer_make_writable(b);
        GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = t;
        GST_PAD_PROBE_INFO_DATA(info) = b;
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

void stampAsSent(GstAppSrc *src)
{
    GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(src), "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stamp, nullptr, nullptr);
    gst_object_unref(pad);
}

GstFlowReturn pushStamped(GstAppSrc *src, GstBuffer *b)
{
    GstState state = GST_STATE_VOID_PENDING;
    // A zero timeout reads the current state without waiting for a pending change.
    gst_element_get_state(GST_ELEMENT(src), &state, nullptr, 0);
    // A source's state reads PLAYING only once its base time is set.
    if (state == GST_STATE_PLAYING && !GST_BUFFER_PTS_IS_VALID(b))
        GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = runningTime(GST_ELEMENT(src));
    return gst_app_src_push_buffer(src, b);
}

}  // namespace source_stamps
