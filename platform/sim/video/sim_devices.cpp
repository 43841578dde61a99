// The simulated devices.  An encoder simulator adds its row here.
#include "sim_device.h"
#include "sim_real.h"

#include "venc_h264enc.h"

#include <fcntl.h>

#include <cstring>

// Opening /dev/null gives a real descriptor; of the caller's flags only O_CLOEXEC is kept.
int sim_encoder_descriptor(int flags) { return sim_real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0); }

size_t sim_write_output(uint8_t *data, const uint8_t *bits, size_t size, int32_t *capacity)
{
    memcpy(capacity, data - sizeof(EncodedFrame) + offsetof(EncodedFrame, capacity), sizeof *capacity);
    // A capacity of zero or less writes nothing; 5000 bytes against a capacity of 4096 are cut to
    // 4096.
    const size_t written = *capacity > 0 ? (size < static_cast<size_t>(*capacity) ? size : *capacity) : 0;
    memcpy(data, bits, written);
    return written;
}

const SimDevice *const sim_devices[] = {
    &sim_video0, &sim_video1, &sim_f264enc, &sim_mjenc, &sim_fenc, nullptr,
};
