"""A pin's frames against what the server sent, read from the samples' times
(play_stream's "times" line) and the RTP time stamps the server's payloader
sent (gst_rtsp_camera.SentLog)."""

# The interval between two frames in the stream's own times, in milliseconds
# and in RTP ticks.
FRAME_MS = {"h264": 40, "mjpeg": 40, "mpeg4": 40, "g711": 20, "amr": 20, "aac": 64}
FRAME_TICKS = {"h264": 3600, "mjpeg": 3600, "mpeg4": 3600, "g711": 160, "amr": 160, "aac": 1024}
VIDEO = ("h264", "mjpeg", "mpeg4")
# The frames a ring holds besides its write slot. When the stream ends the rings
# are freed with what they still hold, and on a loaded machine the worker may be
# that far behind: the edges of the stream may miss up to that many frames.
RING_FRAMES = {"video": 29, "audio": 59}

# Two samples' times in the stream's own clock (RTP ticks) differ by a whole
# number of frame intervals, to within the microsecond rounding of each time.
TICK_SLACK = 20   # 100-ns units
# Where the first sender report re-bases the times, the filter keeps a step of
# less than 3 s as it is: a step off the grid (by a part of an interval, or by
# about one) that is no whole number of intervals. One per report.
REBASES = 2
# Frames a pin may miss in mid-stream beyond those the server skipped or the
# kernel dropped: on a heavily loaded machine one frame in a run was seen to go
# missing so (its ring full while the graph fell behind). A second fails.
UNEXPLAINED_LOSSES = 1


def steps_check(name, times):
    """(lost, repeated, re-based): the steps between a pin's sample times, in the
    stream's own clock: a step of k whole intervals lost k - 1 frames, a step of
    none repeated one; any other step is a re-basing."""
    interval = FRAME_MS[name] * 10000
    lost = repeated = rebased = 0
    for a, b in zip(times, times[1:]):
        step = b - a
        k = int(round(step / float(interval)))
        if abs(step) <= TICK_SLACK:
            repeated += 1
        elif k >= 1 and abs(step - k * interval) <= TICK_SLACK:
            lost += k - 1
        else:
            rebased += 1
    return lost, repeated, rebased


def count_check(name, got, sent, dropped=0):
    """(whether, text): the pin's frames against what the server sent (the RTP
    time stamps of its frames, from its payloader): every step between their
    times one frame interval, but for the re-basing of the sender reports (a
    lost frame makes a step of two, a repeated one a step of none) unless the
    server's own stream skipped as many there, or, over UDP, the kernel dropped
    as many datagrams (`dropped`); at most what was sent, and at the stream's
    edges at most a ring's worth less. The last video frame stays in its ring
    (its stop time comes from its successor)."""
    n = int(got.get("frames", 0))
    times = got.get("times", [])
    lost, repeated, rebased = steps_check(name, times)
    skipped = sum(max(0, int(round(((b - a) & 0xFFFFFFFF) / float(FRAME_TICKS[name]))) - 1)
                  for a, b in zip(sent, sent[1:]))
    contiguous = (n > 1 and len(times) == n and lost <= skipped + dropped + UNEXPLAINED_LOSSES and repeated == 0
                  and rebased <= REBASES)
    most = len(sent) - (1 if name in VIDEO else 0)
    least = most - RING_FRAMES["video" if name in VIDEO else "audio"] - dropped
    text = ("%d frames, %d sent (%d..%d); in their times %d lost (the server skipped %d, the kernel dropped %d), "
            "%d repeated, %d re-based" % (n, len(sent), least, most, lost, skipped, dropped, repeated, rebased))
    return contiguous and least <= n <= most, text
