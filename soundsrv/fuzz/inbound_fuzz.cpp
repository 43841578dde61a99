// A client's inbound stream on a stream the daemon opened for one of its
// coders (the first input byte picks the coder): framed packets read from
// the in FIFO, checked for order, decoded and mixed over the ticks that
// drain them.  Input: the coder byte, then the bytes the client writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_stream_proto.h"
#include "cam_path.h"
#include "codec.h"
#include "control.h"
#include "playback.h"
#include "soundsrv_state.h"
#include "stream_io.h"

namespace {

soundsrv_state st;
std::vector<audio_ctrl_msg> requests;  // one open request per coder
const int kPipe = 5;

// The camera path of the stream's outbound or inbound pipe.
std::string fifoPath(bool outbound)
{
    char path[64];
    snprintf(path, sizeof path, outbound ? AUDIO_OUT_PIPE_FMT : AUDIO_IN_PIPE_FMT, kPipe);
    return camPath(path);
}

// What a stream may hold at most, whatever its client sent.
void checkStreams()
{
    for (const audio_stream &s : st.streams) {
        if (!(s.flags & STREAM_IN_USE))
            continue;
        if (s.pcm_len < 0 || s.pcm_offset < 0 || s.pcm_offset + s.pcm_len > PCM_BUF_BYTES)
            __builtin_trap();
        if (s.dec_fill < 0 || s.dec_fill > DEC_PART_BYTES)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    soundsrv_state_init(&st);
    st.dsp_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (size_t i = 0; i < codec_count; i++) {
        const codec_desc *c = codec_list[i];
        audio_ctrl_msg m;
        memset(&m, 0, sizeof m);
        m.pipe = kPipe;
        m.command = AUDIO_CMD_OPEN;
        snprintf(m.codec, sizeof m.codec, "%s", c->name ? c->name : "RAW");
        if (c->subtype)
            memcpy(m.subtype, c->subtype, strnlen(c->subtype, sizeof m.subtype));
        requests.push_back(m);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 1)
        return 0;
    const audio_ctrl_msg &msg = requests[data[0] % requests.size()];
    std::string out = fifoPath(true), in = fifoPath(false);
    mkfifo(out.c_str(), 0660);
    mkfifo(in.c_str(), 0660);
    int outReader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
    (void)open_audio_codec(&st, &msg);
    int inWriter = open(in.c_str(), O_WRONLY | O_NONBLOCK);
    if (inWriter >= 0) {
        size_t rest = size - 1;
        uint8_t const *p = data + 1;
        while (rest > 0) {
            ssize_t w = write(inWriter, p, rest);
            if (w <= 0)
                break;
            p += w;
            rest -= (size_t)w;
        }
        // The client goes once it has written everything: the stream drains
        // over the ticks and then ends.
        close(inWriter);
        for (int tick = 0; tick < 64; tick++) {
            playback_step(&st);
            checkStreams();
        }
        outbound_frame(&st);
    }
    for (audio_stream &s : st.streams)
        close_audio_stream(&st, &s);
    if (outReader >= 0)
        close(outReader);
    unlink(out.c_str());
    unlink(in.c_str());
    return 0;
}
