// The encoder devices' shared request handling: the prologue every request
// goes through, the planes of a frame request and the copy of the encoded
// frame to the program's output area, each logged the same way.
#ifndef VENCSIM_ENCODER_H
#define VENCSIM_ENCODER_H

#include "sim_log.h"

#include <stddef.h>
#include <stdint.h>
#include <vector>

// One request an encoder answers to, by number and by the name it is logged
// and faulted under.
struct SimRequestName {
    unsigned long request;
    const char *name;
};

// Ends a failed request: logs rc -1 with `err`, sets errno, returns -1.
int sim_fail(SimLogLine &line, int err);

// Logs the request (its name from `names`, "unknown" when absent, and its
// number), refuses a null argument with EFAULT and applies an injected
// fault.  Returns 0 to go on, or -1 with the line logged and errno set.
int sim_request_prologue(SimLogLine &line, const SimRequestName *names, size_t count, unsigned long request,
                         const void *arg);
template <size_t N>
inline int sim_request_prologue(SimLogLine &line, const SimRequestName (&names)[N], unsigned long request,
                                const void *arg)
{
    return sim_request_prologue(line, names, N, request, arg);
}

// A frame request's 4:2:0 planes of `width` x `height`: they must lie in a
// capture buffer (else "misplaced" is logged and EINVAL returned, -1); a
// tiled capture is untiled into `planar` and the planes point there.
// Logs "tiled"; returns 0.
int sim_request_planes(SimLogLine &line, uint8_t *&y, uint8_t *&u, uint8_t *&v, int width, int height,
                       std::vector<uint8_t> &planar);

// Copies `size` encoded bytes to the request's output area (sim_write_output)
// and logs "length", "capacity" and "written".  Returns the length to report.
int32_t sim_deliver_output(SimLogLine &line, uint8_t *output, const uint8_t *bits, size_t size);

#endif
