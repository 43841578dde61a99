#include "source_stamps.h"

namespace source_stamps {

namespace {

GstPadProbeReturn stamp(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_OK;
    GstElement *src = gst_pad_get_parent_element(pad);
    if (!src)
        return GST_PAD_PROBE_OK;
    if (GstClock *clock = gst_element_get_clock(src)) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(src);
        gst_object_unref(clock);
        b = gst_buffer_make_writable(b);
        GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = now > base ? now - base : 0;
        GST_PAD_PROBE_INFO_DATA(info) = b;
    }
    gst_object_unref(src);
    return GST_PAD_PROBE_OK;
}

} // namespace

void stampAsSent(GstAppSrc *src)
{
    GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(src), "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stamp, nullptr, nullptr);
    gst_object_unref(pad);
}

} // namespace source_stamps
