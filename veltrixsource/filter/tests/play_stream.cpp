// Plays a camera's RTSP stream through the source filter in a real filter graph for
// a few seconds, with a recording sink on each connected pin, and prints what
// arrived: per pin the frames, their rate and bit rate, and whether the sample times
// were in order. Each pin's delivered bytes are written to <dir>/<pin>.es.
//
// usage: play_stream <host> <port> <path> <video codec> <audio codec> <seconds> [<dir>|-] [option...]
//   video codec: 0 none, 1 MPEG-4, 2 MJPEG, 3 H.264; audio: 0 none, 1/2 G.711, 3 AAC, 4 AMR
//   options: tcp (interleaved RTP), protocol=<n> (3 RTSP over HTTP, 4 MJPEG over HTTP,
//            5 MJPEG over HTTPS, 6 RTSP over HTTPS), user=<name>, password=<text>, count (the sinks keep no bytes,
//            nothing is written), <width>x<height> (the picture size set in the filter, 320x240 by default), dump (the
//            filter's own raw dump of every pin into <dir>, as 00001.<pin>), until-error (the run ends early once the
//            session's error event came), usb-format=<n> (the USB group's Format for this run, the frame source rebuilt
//            before the host's settings), rebuild-while-running (asks for a rebuild half-way),
//            audio-unconnected (the audio codec is set but its pin left unconnected),
//            times (a line per pin: "times <pin> <start>...", every sample's start time),
//            arrivals (a line per sample: "arrival <pin> <n> <bytes> <us>", the time the pin
//            delivered it in microseconds of QueryPerformanceCounter, which wine reads from
//            the host's CLOCK_MONOTONIC_RAW)
// Once the first sample has arrived it prints "first-frame-ms <ms since Run>" and
// "first-frame-us <us>" (its arrival on the same clock as the arrivals).
// Each graph event is printed as "event <code> <first parameter>"; a motion
// alarm is followed by the motion region record the filter then holds.
// It also prints how long Stop and the graph's release took (stop-ms, release-ms).
#include "frame_source_control.h"
#include "graph_helpers.h"
#include "recording_sink.h"
#include "src_filter_interfaces.h"
#include "src_filter_settings.h"

#include <windows.h>
#include <amvideo.h>
#include <mmreg.h>
#include <control.h>
#include <evcode.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "guids.h"

namespace {

using testgraph::Ptr;
using testgraph::SetText;
using testgraph::WindowsPath;

std::string GuidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The camera's motion alarm, and what the filter keeps of its last region
// record (as the settings interface hands it out), after each such event:
//   motion-regions <32 bytes in hex>
const long kMotionAlarmEvent = 0x8065;

void ReportMotionRegions(IVeltrixSrcFilter7 *settings)
{
    int bytes[32] = {};
    if (FAILED(settings->GetMotionRegions(bytes, 32)))
        return;
    std::printf("motion-regions ");
    for (int b : bytes)
        std::printf("%02x", b & 0xff);
    std::printf("\n");
}

// One line on what a pin offers and the type it was connected with:
//   mediatype <name> offers <n> sub <GUID> video <width> <height> <time per frame> <FOURCC>
//   mediatype <name> offers <n> sub <GUID> audio <tag> <channels> <rate> <bits> <align> <bytes/s> <extra hex>
void ReportMediaType(IPin *pin, const char *name)
{
    int offers = 0;
    IEnumMediaTypes *types = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&types))) {
        AM_MEDIA_TYPE *t = nullptr;
        while (types->Next(1, &t, nullptr) == S_OK) {
            ++offers;
            CoTaskMemFree(t->pbFormat);
            CoTaskMemFree(t);
        }
        types->Release();
    }
    AM_MEDIA_TYPE mt = {};
    if (FAILED(pin->ConnectionMediaType(&mt))) {
        std::printf("mediatype %s offers %d none\n", name, offers);
        return;
    }
    std::printf("mediatype %s offers %d sub %s", name, offers, GuidText(mt.subtype).c_str());
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto *vi = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
        DWORD cc = vi->bmiHeader.biCompression;
        std::printf(" video %ld %ld %lld %c%c%c%c", static_cast<long>(vi->bmiHeader.biWidth),
                    static_cast<long>(vi->bmiHeader.biHeight), static_cast<long long>(vi->AvgTimePerFrame),
                    static_cast<char>(cc & 0xFF), static_cast<char>((cc >> 8) & 0xFF),
                    static_cast<char>((cc >> 16) & 0xFF), static_cast<char>(cc >> 24));
    } else if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        const auto *wf = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
        std::printf(" audio %u %u %lu %u %u %lu ", wf->wFormatTag, wf->nChannels,
                    static_cast<unsigned long>(wf->nSamplesPerSec), wf->wBitsPerSample, wf->nBlockAlign,
                    static_cast<unsigned long>(wf->nAvgBytesPerSec));
        const BYTE *extra = mt.pbFormat + sizeof(WAVEFORMATEX);
        for (unsigned i = 0; i < wf->cbSize && sizeof(WAVEFORMATEX) + i < mt.cbFormat; ++i)
            std::printf("%02x", extra[i]);
        if (wf->cbSize == 0)
            std::printf("-");
    } else {
        std::printf(" format %s", GuidText(mt.formattype).c_str());
    }
    std::printf("\n");
    CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk)
        mt.pUnk->Release();
}

// The Main group's dump values for the length of a run, written before the filter is
// made (it reads them then); the earlier values come back after the filter's release,
// which saves the group.
class DumpSettings {
public:
    explicit DumpSettings(const std::string &dir)
    {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltrix\\VeltrixSource\\Main", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        for (Saved &v : saved_) {
            v.size = sizeof v.data;
            v.present = RegQueryValueExA(key_, v.name, nullptr, &v.type, v.data, &v.size) == ERROR_SUCCESS;
        }
        SetInt("OutputEnable", 1);
        SetInt("OutputMask", 0x1F);
        SetInt("OutputSeq", 1);
        RegSetValueExA(key_, "OutputDir", 0, REG_SZ, reinterpret_cast<const BYTE *>(dir.c_str()),
                       static_cast<DWORD>(dir.size() + 1));
    }
    ~DumpSettings()
    {
        if (!key_)
            return;
        for (const Saved &v : saved_) {
            if (v.present)
                RegSetValueExA(key_, v.name, 0, v.type, v.data, v.size);
            else
                RegDeleteValueA(key_, v.name);
        }
        RegCloseKey(key_);
    }

private:
    // The filter keeps its settings as text.
    void SetInt(const char *name, DWORD v)
    {
        std::string text = std::to_string(v);
        RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    struct Saved {
        const char *name;
        bool present = false;
        DWORD type = 0, size = 0;
        BYTE data[512] = {};
    };
    HKEY key_ = nullptr;
    Saved saved_[4] = {{"OutputEnable"}, {"OutputMask"}, {"OutputSeq"}, {"OutputDir"}};
};

struct Output {
    const wchar_t *pin;
    const char *name;
    testsink::RecordingSink *sink = nullptr;
};

void Report(const Output &o, const std::string &dir, bool arrivals, bool times)
{
    std::vector<testsink::Sample> samples = o.sink->Samples();
    if (times) {
        std::printf("times %s", o.name);
        for (const auto &s : samples)
            std::printf(" %lld", static_cast<long long>(s.start));
        std::printf("\n");
    }
    if (arrivals) {
        LARGE_INTEGER ticks;
        QueryPerformanceFrequency(&ticks);
        for (size_t i = 0; i < samples.size(); ++i)
            std::printf("arrival %s %zu %zu %lld\n", o.name, i, samples[i].size,
                        static_cast<long long>(samples[i].arrival * 1000000.0 / ticks.QuadPart));
    }
    size_t bytes = 0;
    bool ordered = true;
    REFERENCE_TIME maxGap = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes += samples[i].size;
        if (samples[i].stop <= samples[i].start)
            ordered = false;
        if (i > 0 && samples[i].start < samples[i - 1].start)
            ordered = false;
        if (i > 0 && samples[i].start - samples[i - 1].start > maxGap)
            maxGap = samples[i].start - samples[i - 1].start;
    }
    double span = samples.size() > 1 ? (samples.back().start - samples.front().start) / 1e7 : 0;
    double fps = span > 0 ? (samples.size() - 1) / span : 0;
    double kbps = span > 0 ? bytes * 8 / span / 1000 : 0;
    std::printf("stream %s frames %zu fps %.2f kbps %.1f ordered %d first %lld last %lld maxgap-ms %.1f\n", o.name,
                samples.size(), fps, kbps, ordered ? 1 : 0,
                samples.empty() ? 0LL : static_cast<long long>(samples.front().start),
                samples.empty() ? 0LL : static_cast<long long>(samples.back().start), maxGap / 1e4);
    if (dir.empty())
        return;
    std::string path = dir + "\\" + o.name + ".es";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        for (const auto &s : samples)
            std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        std::fclose(f);
    }
}

// The connection settings through the settings table, as a host configures the filter.
HRESULT Configure(IVeltrixSrcFilter7 *s, const SrcFilterSettings &r)
{
    HRESULT results[] = {
        s->SetUserName(r.userName, static_cast<unsigned>(r.userNameLength)),
        s->SetPassword(r.password, static_cast<unsigned>(r.passwordLength)),
        s->SetHost(r.host, static_cast<unsigned>(r.hostLength)),
        s->SetPort(r.port),
        s->SetFileName(r.fileName, static_cast<unsigned>(r.fileNameLength)),
        s->SetProtocol(r.protocol),
        s->SetVideoSize(r.width, r.height),
        s->SetFrameRate(r.frameRate),
        s->SetSampleRate(static_cast<unsigned>(r.sampleRateIndex)),
        s->SetChannels(r.channels),
        s->SetVideoCodec(static_cast<unsigned>(r.videoCodec)),
        s->SetAudioCodec(static_cast<unsigned>(r.audioCodec)),
    };
    for (HRESULT hr : results)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

int Play(int argc, char **argv)
{
    SrcFilterSettings r = {};
    SetText(r.userName, r.userNameLength, "");
    SetText(r.password, r.passwordLength, "");
    SetText(r.host, r.hostLength, argv[1]);
    r.port = std::atoi(argv[2]);
    SetText(r.fileName, r.fileNameLength, argv[3][0] == '/' ? argv[3] + 1 : argv[3]);
    r.videoCodec = std::atoi(argv[4]);
    r.audioCodec = std::atoi(argv[5]);
    int seconds = std::atoi(argv[6]);
    std::string dir = argc > 7 && std::strcmp(argv[7], "-") != 0 ? argv[7] : "";
    r.protocol = 1;
    r.width = 320;
    r.height = 240;
    bool keepBytes = true, dump = false, untilError = false, rebuildWhileRunning = false, audioUnconnected = false;
    bool arrivals = false, times = false;
    int usbFormat = -1;
    for (int i = 8; i < argc; ++i) {
        int w = 0, h = 0;
        int protocol = 0;
        if (std::strcmp(argv[i], "tcp") == 0)
            r.protocol = 2;
        else if (std::sscanf(argv[i], "protocol=%d", &protocol) == 1)
            r.protocol = protocol;
        else if (std::strncmp(argv[i], "user=", 5) == 0)
            SetText(r.userName, r.userNameLength, argv[i] + 5);
        else if (std::strncmp(argv[i], "password=", 9) == 0)
            SetText(r.password, r.passwordLength, argv[i] + 9);
        else if (std::strcmp(argv[i], "dump") == 0)
            dump = true;
        else if (std::strcmp(argv[i], "count") == 0)
            keepBytes = false;
        else if (std::strcmp(argv[i], "until-error") == 0)
            untilError = true;
        else if (std::sscanf(argv[i], "usb-format=%d", &usbFormat) == 1)
            ;
        else if (std::strcmp(argv[i], "rebuild-while-running") == 0)
            rebuildWhileRunning = true;
        else if (std::strcmp(argv[i], "audio-unconnected") == 0)
            audioUnconnected = true;
        else if (std::strcmp(argv[i], "arrivals") == 0)
            arrivals = true;
        else if (std::strcmp(argv[i], "times") == 0)
            times = true;
        else if (std::sscanf(argv[i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            r.width = w, r.height = h;
    }
    if (!keepBytes)
        dir.clear();
    std::unique_ptr<DumpSettings> dumpSettings;
    if (dump && !dir.empty())
        dumpSettings.reset(new DumpSettings(dir));
    r.sampleRateIndex = 4;  // 16 kHz, the test streams' AAC rate
    r.channels = 1;
    r.frameRate = 25.0f;

    Ptr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pv());
    Ptr<IBaseFilter> source;
    if (SUCCEEDED(hr))
        hr = testgraph::CreateFilterFromModule(source.put());
    // The USB group's Format for this run; the earlier one is put back before the
    // release saves the group.
    Ptr<IOskaUSBProp> usb;
    Ptr<oska::IOskaFrameSourceControl> frameSource;
    int savedFormat = 0;
    if (SUCCEEDED(hr) && usbFormat >= 0) {
        hr = source->QueryInterface(IID_IOskaUSBProp, usb.pv());
        if (SUCCEEDED(hr))
            hr = source->QueryInterface(IID_IOskaFrameSourceControl, frameSource.pv());
        if (SUCCEEDED(hr)) {
            usb->GetFormat(&savedFormat);
            usb->SetFormat(usbFormat);
            std::printf("rebuild 0x%08lx\n", static_cast<unsigned long>(frameSource->RebuildFrameSource()));
        }
    }
    Ptr<IVeltrixSrcFilter7> settings;
    if (SUCCEEDED(hr))
        hr = source->QueryInterface(IID_IVeltrixSrcFilter7, settings.pv());
    if (SUCCEEDED(hr))
        hr = Configure(settings.p, r);
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(source.p, L"camera");
    if (FAILED(hr)) {
        std::printf("setup 0x%08lx\n", static_cast<unsigned long>(hr));
        return 2;
    }
    static const char *videoNames[] = {"", "mpeg4", "mjpeg", "h264"};
    static const wchar_t *videoPins[] = {L"", L"mpeg4", L"mjpeg", L"h264"};
    std::vector<Output> outputs;
    if (r.videoCodec >= 1 && r.videoCodec <= 3)
        outputs.push_back({videoPins[r.videoCodec], videoNames[r.videoCodec]});
    if (r.audioCodec == 3)
        outputs.push_back({L"aac", "aac"});
    else if (r.audioCodec == 1 || r.audioCodec == 2)
        outputs.push_back({L"pcm", "g711"});
    else if (r.audioCodec == 4)
        outputs.push_back({L"pcm", "amr"});
    if (audioUnconnected && outputs.size() > 1)
        outputs.resize(1);
    for (auto &o : outputs) {
        o.sink = new testsink::RecordingSink;
        o.sink->NonDelegatingAddRef();
        o.sink->keepBytes = keepBytes;
        // The sinks never block in Receive, and say so: the filter delivers to them directly.
        o.sink->receiveCanBlock = false;
        graph->AddFilter(static_cast<IBaseFilter *>(o.sink), o.pin);
        Ptr<IPin> out;
        hr = source->FindPin(o.pin, out.put());
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(out.p, o.sink->InputPin(), nullptr);
        if (FAILED(hr)) {
            std::printf("connect %s 0x%08lx\n", o.name, static_cast<unsigned long>(hr));
            return 2;
        }
        ReportMediaType(out.p, o.name);
    }
    // The camera's pace: the filter's own clock drives the graph.
    Ptr<IMediaFilter> mediaFilter;
    Ptr<IReferenceClock> clock;
    graph->QueryInterface(IID_IMediaFilter, mediaFilter.pv());
    source->QueryInterface(IID_IReferenceClock, clock.pv());
    mediaFilter->SetSyncSource(clock.p);

    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    graph->QueryInterface(IID_IMediaControl, control.pv());
    graph->QueryInterface(IID_IMediaEventEx, events.pv());
    DWORD started = GetTickCount();
    LARGE_INTEGER runAt, ticks;
    QueryPerformanceFrequency(&ticks);
    QueryPerformanceCounter(&runAt);
    std::fflush(stdout);  // what was set up stays in the output if Run ends the process
    hr = control->Run();
    std::printf("run 0x%08lx\n", static_cast<unsigned long>(hr));
    std::fflush(stdout);
    bool firstSeen = false, errorSeen = false, rebuildAsked = false;
    // As a player waits: on the graph's event handle (and the first pin's first
    // sample, to print its time at once), not polling.
    OAEVENT graphEvent = 0;
    hr = events->GetEventHandle(&graphEvent);
    if (FAILED(hr)) {
        std::printf("events 0x%08lx\n", static_cast<unsigned long>(hr));
        testgraph::StopGraph(graph.p);
        return 2;
    }
    for (;;) {
        int elapsed = static_cast<int>(GetTickCount() - started);
        if (elapsed >= seconds * 1000 || (untilError && errorSeen))
            break;
        if (rebuildWhileRunning && frameSource && !rebuildAsked && elapsed >= seconds * 500) {
            rebuildAsked = true;
            std::printf("running-rebuild 0x%08lx\n", static_cast<unsigned long>(frameSource->RebuildFrameSource()));
            std::fflush(stdout);
        }
        int due = seconds * 1000;
        if (rebuildWhileRunning && frameSource && !rebuildAsked)
            due = seconds * 500;
        HANDLE waits[2] = {reinterpret_cast<HANDLE>(graphEvent), nullptr};
        DWORD count = 1;
        if (!firstSeen && !outputs.empty())
            waits[count++] = outputs[0].sink->FirstSampleEvent();
        WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(due > elapsed ? due - elapsed : 0));
        long code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            std::printf("event 0x%lx %ld\n", code, static_cast<long>(p1));
            if (code == kMotionAlarmEvent)
                ReportMotionRegions(settings.p);
            std::fflush(stdout);
            errorSeen = errorSeen || code == EC_STREAM_ERROR_STOPPED;
            events->FreeEventParams(code, p1, p2);
        }
        if (!firstSeen && !outputs.empty() && outputs[0].sink->FirstArrival() != 0) {
            // From Run to the first sample at the first pin's sink, and the time it
            // arrived in microseconds of QueryPerformanceCounter.
            firstSeen = true;
            std::printf("first-frame-ms %.1f\n",
                        (outputs[0].sink->FirstArrival() - runAt.QuadPart) * 1000.0 / ticks.QuadPart);
            std::printf("first-frame-us %lld\n",
                        static_cast<long long>(outputs[0].sink->FirstArrival() * 1000000.0 / ticks.QuadPart));
            std::fflush(stdout);
        }
    }
    // The filter's own measure of the received video.
    float meterFps = 0, meterBps = 0;
    settings->GetStreamFrameRate(&meterFps);
    settings->GetStreamBitrate(&meterBps);
    std::printf("meter fps %.2f kbps %.1f\n", meterFps, meterBps / 1000.0);
    DWORD stopAt = GetTickCount();
    testgraph::StopGraph(graph.p);
    std::printf("stop-ms %lu\n", static_cast<unsigned long>(GetTickCount() - stopAt));
    for (const auto &o : outputs)
        Report(o, dir, arrivals, times);
    if (usb) {
        // Which pins the frame source enabled: a rebuild asked while running happens at Stop.
        static const wchar_t *pins[] = {L"h264", L"mjpeg", L"aac", L"pcm", L"mpeg4"};
        std::printf("enabled");
        for (const wchar_t *name : pins) {
            Ptr<IPin> pin;
            Ptr<IEnumMediaTypes> types;
            AM_MEDIA_TYPE *t = nullptr;
            bool offers = SUCCEEDED(source->FindPin(name, pin.put())) && SUCCEEDED(pin->EnumMediaTypes(types.put())) &&
                          types->Next(1, &t, nullptr) == S_OK;
            if (t) {
                CoTaskMemFree(t->pbFormat);
                CoTaskMemFree(t);
            }
            if (offers)
                std::printf(" %ls", name);
        }
        std::printf("\n");
        usb->SetFormat(savedFormat);
    }
    std::fflush(stdout);
    for (auto &o : outputs)
        static_cast<IBaseFilter *>(o.sink)->Release();
    DWORD releaseAt = GetTickCount();
    events.reset();
    control.reset();
    clock.reset();
    mediaFilter.reset();
    usb.reset();
    frameSource.reset();
    source.reset();
    graph.reset();
    std::printf("release-ms %lu\n", static_cast<unsigned long>(GetTickCount() - releaseAt));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: play_stream <host> <port> <path> <video codec> <audio codec> <seconds>"
                             " [<dir>|-] [tcp] [count] [dump] [until-error] [<width>x<height>]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = Play(argc, argv);
    CoUninitialize();
    return rc;
}
