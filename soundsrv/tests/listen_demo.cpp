// The run command's soundsrv listeners: starts soundsrv on the audio device
// simulator with two tones on its microphone, opens a G.726-32, an AMR 12.2
// and an MP3 listener through the control FIFO, collects a few seconds of
// each one's frames, and prints what ffmpeg decodes of each: seconds of
// audio and its level against the microphone's.  Run it through
// tools/isolate:
//
//   soundsrv_listen [seconds]
#include "daemon_harness.h"

#include "cam_path.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kAmplitude = 9000;

struct Listener {
    const char *name, *codec, *subtype;
    double frameSeconds;
    const char *file;
    std::vector<std::string> decodeArgs;  // ffmpeg's input options
    std::string prefix;                   // the file format's magic, ahead of the frames
};

// Two tones on the left channel, the right one silent (s16le stereo).
std::string toneMic(double seconds)
{
    std::vector<int16_t> v;
    for (int i = 0; i < static_cast<int>(seconds * 8000); i++) {
        const double t = i / 8000.0;
        v.push_back(static_cast<int16_t>(
            std::lround(kAmplitude * (0.6 * std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * 1230 * t)))));
        v.push_back(0);
    }
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * 2);
}

double rmsOf(const std::string &s16le)
{
    const size_t n = s16le.size() / 2;
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        int16_t v;
        memcpy(&v, s16le.data() + 2 * i, 2);
        sum += static_cast<double>(v) * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

int run(double seconds)
{
    std::vector<Listener> listeners = {
        {"G.726-32",
         "G726",
         "G726-32",
         0.020,
         "listen.g726",
         {"-f", "g726le", "-code_size", "4", "-sample_rate", "8000"},
         ""},
        {"AMR 12.2", "AMR", "AMR-MR122", 0.020, "listen.amr", {"-f", "amr"}, "#!AMR\n"},
        {"MP3", "MP3", "", 0.072, "listen.mp3", {"-f", "mp3"}, ""},
    };
    Daemon d("listen");
    const std::string mic = d.root + "/mic.raw";
    writeFile(mic, toneMic(seconds + 30));
    d.start({{"AUDIOSIM_MIC", mic}});
    if (!d.waitLog("ioctl pcm_test 0x83", 10)) {
        fprintf(stderr, "soundsrv_listen: soundsrv did not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < listeners.size(); i++) {
        clients.push_back(std::make_unique<Client>(static_cast<int>(i)));
        clients[i]->openEnds();
        clients[i]->request(listeners[i].codec, listeners[i].subtype);
        const int32_t slot = clients[i]->reply(10);
        if (slot < 0) {
            fprintf(stderr, "soundsrv_listen: the %s request was answered %d\n", listeners[i].name, slot);
            return 1;
        }
    }
    // Every listener's frames, read in turn until each has its seconds.
    std::vector<std::string> data(listeners.size());
    std::vector<int> frames(listeners.size(), 0);
    const double deadline = monoNow() + seconds + 20;
    for (bool more = true; more && monoNow() < deadline;) {
        more = false;
        for (size_t i = 0; i < listeners.size(); i++) {
            if (frames[i] * listeners[i].frameSeconds >= seconds)
                continue;
            more = true;
            Frame f;
            if (clients[i]->readFrame(&f, 0.005)) {
                data[i].append(reinterpret_cast<const char *>(f.payload.data()), f.payload.size());
                frames[i]++;
            }
        }
    }
    clients.clear();
    d.stop();

    const double micRms = rmsOf(toneMic(1)) * std::sqrt(2.0);  // the left channel alone
    int status = 0;
    for (size_t i = 0; i < listeners.size(); i++) {
        const Listener &l = listeners[i];
        const std::string in = d.root + "/" + l.file, out = d.root + "/decoded.raw";
        writeFile(in, l.prefix + data[i]);
        unlink(out.c_str());
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error"};
        argv.insert(argv.end(), l.decodeArgs.begin(), l.decodeArgs.end());
        argv.insert(argv.end(), {"-i", in, "-f", "s16le", "-ac", "1", "-ar", "8000", "-y", out});
        const testsupport::RunResult r = testsupport::run(argv);
        const std::string pcm = readFile(out);
        const double decoded = static_cast<double>(pcm.size()) / 16000;
        const double rms = rmsOf(pcm);
        printf("%-9s listener: %d frames, %zu bytes; ", l.name, frames[i], data[i].size());
        if (r.status != 0)
            printf("ffmpeg FAILED: %s\n", r.out.c_str());
        else
            printf("ffmpeg decoded %.2f s, level %+.1f dB against the microphone\n", decoded,
                   rms > 0 ? 20 * std::log10(rms / micRms) : -99.0);
        if (r.status != 0 || decoded < seconds * 0.9)
            status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 2;
    if (!cam_root()[0]) {
        fprintf(stderr, "soundsrv_listen: run through tools/isolate\n");
        return 2;
    }
    try {
        return run(seconds > 0 ? seconds : 2);
    } catch (const std::exception &e) {
        fprintf(stderr, "soundsrv_listen: %s\n", e.what());
        return 1;
    }
}
