// Talks back through the source filter in a filter graph: sets the camera and
// the talk-back settings, switches talk-back on, lets the microphone run for a
// while, then switches it off (or stops the filter) and prints what happened.
//
// usage: talk_back <host> <protocol> <law> <port> <seconds> [option...]
//   protocol: 1 HTTP, 2 HTTPS, 3 RTP; law: 1 A-law, 2 mu-law; port 0: the default
//   options: user=<name>, password=<text>, mic=<wave-in id> (default: the first
//            microphone listed), twice (a second start while running),
//            filter-stop (the filter's Stop ends it), restart (a second session
//            after the first), until-end (the run ends at the end-of-upload event),
//            until-file=<path> (the run ends once that file exists: the camera's
//            side says enough arrived; <seconds> is then only the limit)
// Lines: "mics <n>", "start <hr> <ms>", "state <n>", "second <hr>", "event <code> <p1>",
// "ended-state <n>" (until-end: the state when the run ended), "stop-ms <ms>",
// "restart <hr>", "done".
#include "graph_helpers.h"
#include "src_filter_interfaces.h"

#include <windows.h>
#include <control.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using testgraph::Ptr;

void Print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Prints the graph's events for a while (until `untilFile` exists, when given);
// true once the end-of-upload event came.
bool DrainEvents(IMediaEventEx *events, DWORD ms, bool stopAtEnd, const std::string &untilFile = "")
{
    bool ended = false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (!untilFile.empty() && GetFileAttributesA(untilFile.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        long code;
        LONG_PTR p1, p2;
        if (events->GetEvent(&code, &p1, &p2, 20) == S_OK) {
            Print("event 0x%lx %ld\n", code, static_cast<long>(p1));
            ended = ended || code == 0x806A;
            events->FreeEventParams(code, p1, p2);
            if (ended && stopAtEnd)
                break;
        }
    }
    return ended;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: talk_back <host> <protocol> <law> <port> <seconds> [option...]\n");
        return 2;
    }
    const char *host = argv[1];
    int protocol = std::atoi(argv[2]);
    unsigned law = static_cast<unsigned>(std::atoi(argv[3]));
    int port = std::atoi(argv[4]);
    int seconds = std::atoi(argv[5]);
    std::string user, password, untilFile;
    int mic = -1;
    bool twice = false, filterStop = false, restart = false, untilEnd = false;
    for (int i = 6; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("user=", 0) == 0)
            user = a.substr(5);
        else if (a.rfind("password=", 0) == 0)
            password = a.substr(9);
        else if (a.rfind("mic=", 0) == 0)
            mic = std::atoi(a.c_str() + 4);
        else if (a == "twice")
            twice = true;
        else if (a == "filter-stop")
            filterStop = true;
        else if (a == "restart")
            restart = true;
        else if (a == "until-end")
            untilEnd = true;
        else if (a.rfind("until-file=", 0) == 0)
            untilFile = a.substr(11);
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = 0;
    {
        Ptr<IGraphBuilder> graph;
        Ptr<IBaseFilter> source;
        Ptr<IVeltrixSrcFilter7> s;
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pv());
        if (SUCCEEDED(hr))
            hr = testgraph::CreateFilterFromModule(source.put());
        if (SUCCEEDED(hr))
            hr = source->QueryInterface(IID_IVeltrixSrcFilter7, s.pv());
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(source.p, L"camera");
        if (FAILED(hr)) {
            Print("setup 0x%08lx\n", static_cast<unsigned long>(hr));
            return 2;
        }
        Ptr<IMediaEventEx> events;
        graph->QueryInterface(IID_IMediaEventEx, events.pv());

        s->SetHost(host, static_cast<unsigned>(std::strlen(host)));
        s->SetUserName(user.c_str(), static_cast<unsigned>(user.size()));
        s->SetPassword(password.c_str(), static_cast<unsigned>(password.size()));
        HRESULT lawHr = s->SetInboundAudioType(law);
        s->SetInboundProtocol(protocol);
        s->SetInboundPort(port);
        int count = 0;
        s->GetMicCount(&count);
        Print("mics %d\n", count);
        MicDeviceInfo chosen = {};
        if (count > 0) {
            MicDeviceInfo list[8] = {};
            s->GetMicList(list, count < 8 ? count : 8);
            chosen = list[0];
        }
        if (mic >= 0)
            chosen.waveInId = static_cast<uint32_t>(mic);
        s->SetMicrophone(&chosen);
        if (FAILED(lawHr))
            Print("law 0x%08lx\n", static_cast<unsigned long>(lawHr));

        DWORD t0 = GetTickCount();
        hr = s->SetInboundStreaming(TRUE);
        Print("start 0x%08lx %lu\n", static_cast<unsigned long>(hr), GetTickCount() - t0);
        int state = -1;
        s->GetInboundStreaming(&state);
        Print("state %d\n", state);
        if (twice)
            Print("second 0x%08lx\n", static_cast<unsigned long>(s->SetInboundStreaming(TRUE)));
        if (SUCCEEDED(hr))
            DrainEvents(events.p, static_cast<DWORD>(seconds) * 1000, untilEnd, untilFile);
        if (untilEnd) {
            s->GetInboundStreaming(&state);
            Print("ended-state %d\n", state);
        }

        LARGE_INTEGER f, a, b;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&a);
        if (filterStop)
            source->Stop();
        else
            s->SetInboundStreaming(FALSE);
        QueryPerformanceCounter(&b);
        Print("stop-ms %.1f\n", (b.QuadPart - a.QuadPart) * 1000.0 / f.QuadPart);
        s->GetInboundStreaming(&state);
        Print("state %d\n", state);
        DrainEvents(events.p, 500, false);

        if (restart) {
            hr = s->SetInboundStreaming(TRUE);
            Print("restart 0x%08lx\n", static_cast<unsigned long>(hr));
            DrainEvents(events.p, 2000, false);
            s->SetInboundStreaming(FALSE);
            DrainEvents(events.p, 300, false);
        }
        graph->RemoveFilter(source.p);
    }
    CoUninitialize();
    Print("done\n");
    return rc;
}
