// A control-pipe request (any pipe number, codec and sub-type text, command)
// taken as the daemon takes it, then framed inbound audio from the client on
// the stream's in FIFO, decoded and mixed over a few ticks, and one outbound
// frame encoded.  Input: the 64-byte request, then the inbound bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio_stream_proto.h"
#include "cam_path.h"
#include "control.h"
#include "playback.h"
#include "soundsrv_state.h"
#include "stream_io.h"

namespace {

soundsrv_state st;
int controlWriter = -1;

// The camera path of stream n's outbound or inbound pipe.
std::string fifoPath(bool outbound, int n)
{
    char path[64];
    snprintf(path, sizeof path, outbound ? AUDIO_OUT_PIPE_FMT : AUDIO_IN_PIPE_FMT, n);
    return camPath(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    soundsrv_state_init(&st);
    int control[2];
    if (pipe(control) != 0)
        __builtin_trap();
    st.control_fd = control[0];
    controlWriter = control[1];
    st.dsp_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < sizeof(audio_ctrl_msg))
        return 0;
    audio_ctrl_msg msg;
    memcpy(&msg, data, sizeof msg);
    // The client's FIFOs, when the pipe number is one a client could name.
    int n = msg.pipe;
    bool named = n >= 0 && n <= AUDIO_PIPE_MAX;
    std::string out = named ? fifoPath(true, n) : "";
    std::string in = named ? fifoPath(false, n) : "";
    int outReader = -1;
    if (named) {
        mkfifo(out.c_str(), 0660);
        mkfifo(in.c_str(), 0660);
        outReader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
    }
    if (write(controlWriter, &msg, sizeof msg) != (ssize_t)sizeof msg)
        __builtin_trap();
    (void)check_control_fifo(&st);

    int inWriter = named ? open(in.c_str(), O_WRONLY | O_NONBLOCK) : -1;
    if (inWriter >= 0) {
        size_t rest = size - sizeof msg;
        uint8_t const *p = data + sizeof msg;
        while (rest > 0) {
            ssize_t w = write(inWriter, p, rest);
            if (w <= 0)
                break;
            p += w;
            rest -= (size_t)w;
        }
        for (int tick = 0; tick < 8; tick++)
            playback_step(&st);
        outbound_frame(&st);
    }
    for (audio_stream &s : st.streams)
        close_audio_stream(&st, &s);
    if (inWriter >= 0)
        close(inWriter);
    if (outReader >= 0)
        close(outReader);
    if (named) {
        unlink(out.c_str());
        unlink(in.c_str());
    }
    return 0;
}
