// Runs one live session for the loopback tests against a real RTSP server and
// prints what reached the frame sink.
//   live_session_tool <url> <user> <password> <tcp 0|1> <seconds> [audio-codec [pin-connected]]
// Output lines: "start <code>", "<codec> <frames>" per codec with frames
// (H.264 counts pictures), "times <codec> <us>..." (each counted frame's
// presentation time in microseconds), "end <status> <code>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include "recording_frames.h"

using namespace oska;

namespace {
struct CountingFrames : RecordingFrames {
    unsigned slices = 0;
    std::vector<long long> times[kLiveMetadata + 1];
    void OnFrame(LiveCodec codec, const uint8_t *data, size_t size, int32_t s, int32_t us) override
    {
        long long t = static_cast<long long>(s) * 1000000 + us;
        // A picture's first slice: a coded slice whose first_mb_in_slice (ue(v)) is 0.
        if (codec == kLiveH264 && size > 1 && ((data[0] & 0x1F) == 1 || (data[0] & 0x1F) == 5) &&
            (data[1] & 0x80) != 0) {
            std::lock_guard<std::mutex> l(lock);
            ++slices;
            times[codec].push_back(t);
        } else if (codec != kLiveH264 && codec >= 0 && codec <= kLiveMetadata) {
            std::lock_guard<std::mutex> l(lock);
            times[codec].push_back(t);
        }
        RecordingFrames::OnFrame(codec, data, size, s, us);
    }
};
const char *const kNames[] = {"h264", "mjpeg", "mpeg4", "aac", "g711", "amr", "metadata"};
}  // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s url user password tcp seconds [audio-codec [pin]]\n", argv[0]);
        return 2;
    }
    LiveSessionSettings s;
    s.url = argv[1];
    s.userName = argv[2];
    s.password = argv[3];
    s.streamUsingTCP = std::atoi(argv[4]) != 0;
    double seconds = std::atof(argv[5]);
    if (argc > 6)
        s.audioCodec = (unsigned)std::atoi(argv[6]);
    s.audioPinConnected = argc > 7 && std::atoi(argv[7]) != 0;

    CountingFrames frames;
    LiveSession session(&frames);
    int rc = session.Start(s);
    std::printf("start %d\n", rc);
    std::fflush(stdout);
    auto t = std::chrono::steady_clock::now();
    int code = 0;
    while (rc == 0 && session.Status(&code) != 4 &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = session.Status(&code);
    session.Shutdown(0);
    for (int c = kLiveH264; c <= kLiveMetadata; ++c) {
        unsigned n = c == kLiveH264 ? frames.slices : frames.count(static_cast<LiveCodec>(c));
        if (n)
            std::printf("%s %u\n", kNames[c], n);
        if (!frames.times[c].empty()) {
            std::printf("times %s", kNames[c]);
            for (long long stamp : frames.times[c])
                std::printf(" %lld", stamp);
            std::printf("\n");
        }
    }
    std::printf("end %d %d\n", status, code);
    return 0;
}
