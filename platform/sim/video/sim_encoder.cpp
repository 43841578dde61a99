/*
 * Carries an encoder request through its checks, plane lookup and output on one log line owned by
 * the caller. A failing step ends that line through sim_fail, so the caller just returns -1. On
 * success the line stays open for the caller to finish.
 */
#include "sim_encoder.h"

#include "sim_device.h"
#include "sim_faults.h"

#include <cerrno>

int sim_fail(SimLogLine &line, int err)
{
    line.done(-1, err);
    // Set after logging, so nothing done there can overwrite it.
    errno = err;
    return -1;
}

int sim_request_prologue(SimLogLine &line, const SimRequestName *names, size_t count, unsigned long request,
                         const void *arg)
{
    const char *name = "unknown";
    for (size_t i = 0; i < count; i++)
        if (names[i].request == request)
            name = names[i].name;
    line.text("req", name).hex("nr", request);
    if (!arg)
        return sim_fail(line, EFAULT);
    // Null arguments have already returned, so they don't advance the fault's call count.
    if (int err = sim_fault(name))
        return sim_fail(line, err);
    return 0;
}

int sim_request_planes(SimLogLine &line, uint8_t *&y, uint8_t *&u, uint8_t *&v, int width, int height,
                       std::vector<uint8_t> &planar)
{
    int tiled = 0;
    if (sim_capture_layout_at(y, u, width, height, &tiled) < 0) {
        line.field("misplaced", 1);
        return sim_fail(line, EINVAL);
    }
    line.field("tiled", tiled);
    if (tiled) {
        // At 640x480 this is 460800 bytes, with U at 307200 and V at 384000.
        planar.resize(static_cast<size_t>(width) * height * 3 / 2);
        sim_untile420(y, planar.data(), width, height);
        y = planar.data();
        u = y + static_cast<size_t>(width) * height;
        v = u + static_cast<size_t>(width / 2) * (height / 2);
    }
    return 0;
}

int32_t sim_deliver_output(SimLogLine &line, uint8_t *output, const uint8_t *bits, size_t size)
{
    int32_t capacity;
    const size_t written = sim_write_output(output, bits, size, &capacity);
    // The full size, even when the copy was cut short.
    const int32_t length = static_cast<int32_t>(size);
    line.field("length", length).field("capacity", capacity).field("written", static_cast<long long>(written));
    return length;
}
