// The live sources' presentation times: a buffer pushed in the moment the
// pipeline goes to PLAYING (the source has the new clock, not yet its base
// time) leaves with the running time, not with the clock's whole reading.
#include "source_stamps.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

GstBuffer *bytes(const char *text)
{
    GstBuffer *b = gst_buffer_new_allocate(nullptr, strlen(text), nullptr);
    gst_buffer_fill(b, 0, text, strlen(text));
    return b;
}

TEST(SourceStamps, BufferPushedAsThePipelineStartsPlayingLeavesWithTheRunningTime)
{
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        "appsrc name=src " SOURCE_STAMPS_LIVE "caps=application/octet-stream ! appsink name=sink sync=false", &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    // A wall clock: its reading (decades) is far from any running time.
    GstClock *clock = GST_CLOCK(g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", GST_CLOCK_TYPE_REALTIME, nullptr));
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    source_stamps::stampAsSent(GST_APP_SRC(src));

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // What the pipeline does first on its way to PLAYING: the clock goes to
    // the source; its base time follows with the source's own state change.
    gst_element_set_clock(src, clock);
    ASSERT_EQ(source_stamps::pushStamped(GST_APP_SRC(src), bytes("in the change")), GST_FLOW_OK);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    const GstClockTime beforePush = gst_clock_get_time(clock) - gst_element_get_base_time(src);
    ASSERT_EQ(source_stamps::pushStamped(GST_APP_SRC(src), bytes("playing")), GST_FLOW_OK);

    GstClockTime times[2];
    for (GstClockTime &t : times) {
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND);
        ASSERT_NE(sample, nullptr);
        t = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
    }
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(times[0]));
    EXPECT_LE(times[0], running) << "stamped " << times[0] << " ns, running time " << running << " ns";
    EXPECT_LE(times[0], times[1]);
    EXPECT_GE(times[1], beforePush);
    EXPECT_LE(times[1], running);

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(clock);
    gst_object_unref(pipeline);
}

}  // namespace
