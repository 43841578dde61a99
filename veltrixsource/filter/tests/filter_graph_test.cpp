// The filter as a host sees it: registered in the wine prefix, created through COM,
// saved and restored, and run in wine's filter graph manager with our recording
// sink and a scripted stream client.
#include "graph_helpers.h"
#include "recording_sink.h"
#include "scripted_client.h"
#include "src_filter_settings.h"

#include <winsock2.h>
#include <windows.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guids.h"

namespace {

using testgraph::LoadRecord;
using testgraph::Ptr;
using testgraph::ReadFile;
using testgraph::Record;
using testgraph::SavedStream;
using testgraph::SetText;
using testgraph::WindowsPath;

const wchar_t kClsidText[] = L"{B497FB71-6A98-409A-9508-79E810B80013}";

struct Module {
    HMODULE dll = nullptr;
    HRESULT(STDAPICALLTYPE *reg)() = nullptr;
    HRESULT(STDAPICALLTYPE *unreg)() = nullptr;
    HRESULT(STDAPICALLTYPE *canUnload)() = nullptr;
};

Module &Dll()
{
    static Module m = [] {
        Module x;
        x.dll = LoadLibraryW(WindowsPath(VLTX_FILTER_DLL).c_str());
        if (x.dll) {
            x.reg = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
                reinterpret_cast<void *>(GetProcAddress(x.dll, "DllRegisterServer")));
            x.unreg = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
                reinterpret_cast<void *>(GetProcAddress(x.dll, "DllUnregisterServer")));
            x.canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
                reinterpret_cast<void *>(GetProcAddress(x.dll, "DllCanUnloadNow")));
        }
        return x;
    }();
    return m;
}

std::string ReadRegText(HKEY root, const wchar_t *path, const wchar_t *name)
{
    char buf[256] = {};
    DWORD size = sizeof buf - 1;
    std::string key;
    HKEY h;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<no key>";
    std::wstring wbuf(128, L'\0');
    DWORD wsize = static_cast<DWORD>(wbuf.size() * sizeof(wchar_t));
    LONG rc = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&wbuf[0]), &wsize);
    RegCloseKey(h);
    (void)size;
    (void)buf;
    if (rc != ERROR_SUCCESS)
        return "<no value>";
    for (wchar_t c : wbuf) {
        if (!c)
            break;
        key += static_cast<char>(c);
    }
    return key;
}

bool KeyExists(HKEY root, const wchar_t *path)
{
    HKEY h;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

HRESULT CreateFilter(IBaseFilter **out)
{
    return CoCreateInstance(CLSID_VeltrixPushSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void **>(out));
}

// A loopback port nothing listens on (it was free a moment ago).
int UnusedLoopbackPort()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

std::vector<BYTE> StreamBytes(IStream *s)
{
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s, &h);
    STATSTG st = {};
    s->Stat(&st, STATFLAG_NONAME);
    std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
    void *p = GlobalLock(h);
    std::memcpy(out.data(), p, out.size());
    GlobalUnlock(h);
    return out;
}

SrcFilterSettings SaveRecord(IBaseFilter *f, size_t *total = nullptr)
{
    Ptr<IPersistStream> ps;
    f->QueryInterface(IID_IPersistStream, ps.pv());
    Ptr<IStream> s;
    CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    EXPECT_EQ(ps->Save(s.p, TRUE), S_OK);
    std::vector<BYTE> bytes = StreamBytes(s.p);
    if (total)
        *total = bytes.size();
    SrcFilterSettings r = {};
    if (bytes.size() >= 24 + sizeof r)
        std::memcpy(&r, bytes.data() + 24, sizeof r);
    return r;
}

class FilterEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new FilterEnv);

// ---- registration (first: the tests below create the filter through COM) ----

TEST(Registration, RegistersClassFilterAndExtension)
{
    Module &m = Dll();
    ASSERT_NE(m.dll, nullptr);
    ASSERT_EQ(m.reg(), S_OK);

    std::wstring server = std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32";
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, server.c_str(), nullptr).empty(), false);
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel"), "Both");
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.mjpg", L"Source Filter"),
              "{B497FB71-6A98-409A-9508-79E810B80013}");
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, L"file\\Extensions", L".mjpg"), "{B497FB71-6A98-409A-9508-79E810B80013}");

    // Registered with the filter mapper under the DirectShow filters category.
    std::wstring instance = std::wstring(L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + kClsidText;
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, instance.c_str(), L"FriendlyName"), "Veltrix Push Source");
}

// ---- the COM object ----

TEST(FilterObject, AnswersItsInterfacesWithOneIdentity)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    Ptr<IUnknown> id;
    ASSERT_EQ(f->QueryInterface(IID_IUnknown, id.pv()), S_OK);

    const IID *answered[] = {&IID_IBaseFilter,     &IID_IMediaFilter,          &IID_IPersist,
                             &IID_IAMovieSetup,    &IID_ISpecifyPropertyPages, &IID_IAMFilterMiscFlags,
                             &IID_IReferenceClock, &IID_IPersistStream,        &IID_IOskaStreamSeam};
    for (const IID *iid : answered) {
        Ptr<IUnknown> itf;
        ASSERT_EQ(f->QueryInterface(*iid, itf.pv()), S_OK);
        Ptr<IUnknown> back;
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, back.pv()), S_OK);
        EXPECT_EQ(back.p, id.p) << "interface leads to another object";
    }
    const IID *refused[] = {&IID_IFileSourceFilter, &IID_IAMPushSource, &IID_IPin};
    for (const IID *iid : refused) {
        Ptr<IUnknown> itf;
        EXPECT_EQ(f->QueryInterface(*iid, itf.pv()), E_NOINTERFACE);
    }

    Ptr<IAMFilterMiscFlags> flags;
    f->QueryInterface(IID_IAMFilterMiscFlags, flags.pv());
    EXPECT_EQ(flags->GetMiscFlags(), 2u);
    CLSID clsid;
    EXPECT_EQ(f->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_VeltrixPushSource);
    EXPECT_EQ(f->GetClassID(nullptr), E_POINTER);
}

TEST(FilterObject, PinsByNumberAndNameHandOutThePushSource)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    Ptr<IUnknown> id;
    f->QueryInterface(IID_IUnknown, id.pv());

    struct Case {
        const wchar_t *id;
        const wchar_t *name;  // null: not found
    } cases[] = {{L"1", L"h264"},  {L"5", L"mpeg4"}, {L"mjpeg", L"mjpeg"}, {L"aac", L"aac"},
                 {L"pcm", L"pcm"}, {L"6", nullptr},  {L"video", nullptr},  {L"0", nullptr}};
    for (const Case &c : cases) {
        Ptr<IPin> pin;
        HRESULT hr = f->FindPin(c.id, pin.put());
        if (!c.name) {
            EXPECT_EQ(hr, VFW_E_NOT_FOUND) << c.id;
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        info.pFilter->Release();
        EXPECT_STREQ(info.achName, c.name);
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        Ptr<IAMPushSource> push;
        ASSERT_EQ(pin->QueryInterface(IID_IAMPushSource, push.pv()), S_OK);
        ULONG pf = 7;
        EXPECT_EQ(push->GetPushSourceFlags(&pf), S_OK);
        EXPECT_EQ(pf, 0u);
        EXPECT_EQ(push->GetLatency(nullptr), E_NOTIMPL);
        Ptr<IUnknown> owner;
        push->QueryInterface(IID_IUnknown, owner.pv());
        EXPECT_EQ(owner.p, id.p);
    }

    // Enumeration yields the five pins in stream order.
    Ptr<IEnumPins> pins;
    ASSERT_EQ(f->EnumPins(pins.put()), S_OK);
    IPin *got[6] = {};
    ULONG n = 0;
    EXPECT_EQ(pins->Next(6, got, &n), S_FALSE);
    ASSERT_EQ(n, 5u);
    const wchar_t *order[] = {L"h264", L"mjpeg", L"aac", L"pcm", L"mpeg4"};
    for (ULONG i = 0; i < n; ++i) {
        LPWSTR pid = nullptr;
        got[i]->QueryId(&pid);
        EXPECT_STREQ(pid, order[i]);
        CoTaskMemFree(pid);
        got[i]->Release();
    }
}

TEST(FilterObject, DisabledPinsOfferNoTypeUntilACodecIsChosen)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    Ptr<IPin> h264;
    f->FindPin(L"h264", h264.put());
    Ptr<IEnumMediaTypes> types;
    ASSERT_EQ(h264->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE *mt = nullptr;
    ULONG n = 0;
    EXPECT_EQ(types->Next(1, &mt, &n), S_FALSE);
    EXPECT_EQ(n, 0u);

    ASSERT_EQ(LoadRecord(f.p, Record(1, 3, 0)), S_OK);
    types.reset();
    ASSERT_EQ(h264->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE *two[2] = {};
    ASSERT_EQ(types->Next(2, two, &n), S_OK);
    ASSERT_EQ(n, 2u);
    for (AM_MEDIA_TYPE *t : two) {
        EXPECT_TRUE(t->majortype == MEDIATYPE_Video);
        EXPECT_TRUE(t->formattype == FORMAT_VideoInfo);
        ASSERT_EQ(t->cbFormat, 1128u);
        auto *vi = reinterpret_cast<VIDEOINFOHEADER *>(t->pbFormat);
        EXPECT_EQ(vi->AvgTimePerFrame, 400000);
        EXPECT_EQ(vi->bmiHeader.biWidth, 1280);
        EXPECT_EQ(vi->bmiHeader.biHeight, 720);
        EXPECT_EQ(vi->bmiHeader.biCompression, MAKEFOURCC('h', '2', '6', '4'));
        EXPECT_EQ(t->lSampleSize, 1280u * 720u * 3u);
        CoTaskMemFree(t->pbFormat);
        CoTaskMemFree(t);
    }
    // Only the chosen codec's pin is enabled.
    Ptr<IPin> mjpeg;
    f->FindPin(L"mjpeg", mjpeg.put());
    Ptr<IEnumMediaTypes> none;
    mjpeg->EnumMediaTypes(none.put());
    EXPECT_EQ(none->Next(1, &mt, &n), S_FALSE);
}

TEST(FilterObject, PropertyPagesInOrderWithSettingLast)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    Ptr<ISpecifyPropertyPages> pp;
    ASSERT_EQ(f->QueryInterface(IID_ISpecifyPropertyPages, pp.pv()), S_OK);
    EXPECT_EQ(pp->GetPages(nullptr), E_POINTER);
    CAUUID pages = {};
    ASSERT_EQ(pp->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 3u);
    EXPECT_TRUE(pages.pElems[0] == CLSID_VeltrixMainPage);
    EXPECT_TRUE(pages.pElems[1] == CLSID_VeltrixOsdPage);
    EXPECT_TRUE(pages.pElems[2] == CLSID_VeltrixSettingPage);
    CoTaskMemFree(pages.pElems);
}

// ---- the saved record ----

TEST(SavedRecord, RoundTripsWithoutThePasswordInTheStream)
{
    SrcFilterSettings in = Record(4, 2, 3);
    SetText(in.password, in.passwordLength, "s3cret-pw");  // an older record: password inside
    in.port = 0;

    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    ASSERT_EQ(LoadRecord(f.p, in), S_OK);

    Ptr<IPersistStream> ps;
    f->QueryInterface(IID_IPersistStream, ps.pv());
    ULARGE_INTEGER max = {};
    ASSERT_EQ(ps->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, 332u);
    EXPECT_EQ(ps->IsDirty(), S_FALSE);

    size_t total = 0;
    SrcFilterSettings out = SaveRecord(f.p, &total);
    EXPECT_EQ(total, 332u);
    // Everything but the password is kept as loaded.
    SrcFilterSettings expect = in;
    std::memset(expect.password, 0, sizeof expect.password);
    expect.passwordLength = 0;
    EXPECT_EQ(std::memcmp(&out, &expect, sizeof out), 0);

    // A filter restored from the new record still knows the password: the MJPEG URL
    // carries it.
    Ptr<IBaseFilter> g;
    ASSERT_EQ(CreateFilter(g.put()), S_OK);
    ASSERT_EQ(LoadRecord(g.p, out), S_OK);
    testclient::ScriptedFactory factory({0, 0, 0});
    Ptr<oska::IOskaStreamSeam> seam;
    ASSERT_EQ(g->QueryInterface(IID_IOskaStreamSeam, seam.pv()), S_OK);
    seam->SetClientFactory(&factory);
    g->Pause();
    g->Stop();
    EXPECT_EQ(factory.lastUrl, "http://viewer:s3cret-pw@127.0.0.1/live.sdp");
    EXPECT_EQ(factory.lastInfo.mjpegOverHttp, 1);
}

TEST(SavedRecord, RefusesOtherVersionsAndSkipsRefusedFields)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(CreateFilter(f.put()), S_OK);
    SrcFilterSettings base = Record(1, 3, 0);
    ASSERT_EQ(LoadRecord(f.p, base), S_OK);

    Ptr<IPersistStream> ps;
    f->QueryInterface(IID_IPersistStream, ps.pv());
    SrcFilterSettings other = Record(2, 2, 0);
    Ptr<IStream> v2;
    v2.p = SavedStream(other, L"00000000002 ");
    EXPECT_EQ(ps->Load(v2.p), E_FAIL);
    EXPECT_EQ(SaveRecord(f.p).protocol, 1);

    // A 64-byte host with length 64 cannot be terminated in its field: refused, and
    // the fields after it still apply.
    SrcFilterSettings bad = Record(2, 1, 0);
    std::memset(bad.host, 'h', sizeof bad.host);
    bad.hostLength = 64;
    bad.port = 9000;
    ASSERT_EQ(LoadRecord(f.p, bad), S_OK);
    SrcFilterSettings now = SaveRecord(f.p);
    EXPECT_STREQ(now.host, "127.0.0.1");
    EXPECT_EQ(now.port, 9000);
    EXPECT_EQ(now.videoCodec, 1);
    EXPECT_EQ(now.protocol, 2);

    // A truncated stream fails with the read's error, not success.
    Ptr<IStream> cut;
    CreateStreamOnHGlobal(nullptr, TRUE, cut.put());
    cut->Write(L"00000000001 ", 24, nullptr);
    cut->Write(&base, 100, nullptr);
    LARGE_INTEGER zero = {};
    cut->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(ps->Load(cut.p)));
}

// ---- in a real filter graph ----

struct Graph {
    Ptr<IGraphBuilder> graph;
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    Ptr<IBaseFilter> source;
    testsink::RecordingSink *sink = nullptr;

    HRESULT Build(const SrcFilterSettings &r, oska::IOskaStreamClientFactory *factory, const wchar_t *pinName)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pv());
        if (FAILED(hr))
            return hr;
        graph->QueryInterface(IID_IMediaControl, control.pv());
        graph->QueryInterface(IID_IMediaEventEx, events.pv());
        if (FAILED(hr = CreateFilter(source.put())) || FAILED(hr = LoadRecord(source.p, r)))
            return hr;
        Ptr<oska::IOskaStreamSeam> seam;
        source->QueryInterface(IID_IOskaStreamSeam, seam.pv());
        seam->SetClientFactory(factory);
        sink = new testsink::RecordingSink;
        sink->NonDelegatingAddRef();
        if (FAILED(hr = graph->AddFilter(source.p, L"source")) ||
            FAILED(hr = graph->AddFilter(static_cast<IBaseFilter *>(sink), L"sink")))
            return hr;
        Ptr<IPin> out;
        if (FAILED(hr = source->FindPin(pinName, out.put())))
            return hr;
        return graph->ConnectDirect(out.p, sink->InputPin(), nullptr);
    }

    // Codes of the events that arrived within `ms`, stopping at `until` when given.
    std::vector<std::pair<long, LONG_PTR>> Events(DWORD ms, long until = 0)
    {
        std::vector<std::pair<long, LONG_PTR>> got;
        DWORD end = GetTickCount() + ms;
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            long code;
            LONG_PTR p1, p2;
            if (events->GetEvent(&code, &p1, &p2, 50) != S_OK)
                continue;
            got.push_back({code, p1});
            events->FreeEventParams(code, p1, p2);
            if (until && code == until)
                break;
        }
        return got;
    }

    void Release()
    {
        if (sink)
            static_cast<IBaseFilter *>(sink)->Release();
        sink = nullptr;
        source.reset();
        events.reset();
        control.reset();
        graph.reset();
    }
    ~Graph() { Release(); }
};

bool Has(const std::vector<std::pair<long, LONG_PTR>> &ev, long code, LONG_PTR p1)
{
    for (auto &e : ev)
        if (e.first == code && e.second == p1)
            return true;
    return false;
}

TEST(FilterGraph, RunsDeliversFramesAndEndsTheStream)
{
    testclient::Script script{0, 12, 5};
    script.pauseMs = 10;  // still streaming when Run follows Pause
    testclient::ScriptedFactory factory(script);
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 3, 0), &factory, L"h264"), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(g.sink->WaitEndOfStream(10000));
        auto ev = g.Events(1500, EC_STREAM_ERROR_STOPPED);
        EXPECT_TRUE(Has(ev, 0x8069, 0)) << "start event";
        EXPECT_TRUE(Has(ev, EC_STREAM_ERROR_STOPPED, 5)) << "end with the session's exit code";

        auto samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 12u);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].bytes, testclient::FramePayload(static_cast<int>(i)));
            EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * 400000 + 1000000);
            EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i) * 400000 + 1399999);
            EXPECT_TRUE(samples[i].sync);
        }
        EXPECT_EQ(g.sink->EndOfStreamCount(), 1);
        EXPECT_EQ(factory.lastUrl, "rtsp://127.0.0.1:8554/live.sdp");
        EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
        EXPECT_EQ(factory.destroyed, factory.created);
    }
    EXPECT_EQ(testsink::RecordingSink::live, 0);
    EXPECT_EQ(Dll().canUnload(), S_OK) << "a filter object outlived its graph";
}

TEST(FilterGraph, PinsDumpWhatTheyDeliverWhenTheMainGroupAsks)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + "oska-dump-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltrix\\VeltrixSource\\Main", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // As text, the way the filter keeps its settings; it reads them when it is made.
    auto setInt = [&](const char *name, DWORD v) {
        std::string text = std::to_string(v);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    };
    setInt("OutputEnable", 1);
    setInt("OutputMask", 5);  // h264 and aac
    setInt("OutputSeq", 7);
    std::string dirs = dir + ";C:\\elsewhere";
    RegSetValueExA(key, "OutputDir", 0, REG_SZ, reinterpret_cast<const BYTE *>(dirs.c_str()),
                   static_cast<DWORD>(dirs.size() + 1));

    struct Case {
        const char *pin;
        const wchar_t *wpin;
        int videoCodec;
        bool dumped;
    } cases[] = {{"h264", L"h264", 3, true}, {"mjpeg", L"mjpeg", 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        testclient::Script script{0, 6, 5};
        script.type = c.videoCodec == 3 ? oska::kFrameH264 : oska::kFrameMjpeg;
        testclient::ScriptedFactory factory(script);
        std::string expected;
        {
            Graph g;
            ASSERT_EQ(g.Build(Record(1, c.videoCodec, 0), &factory, c.wpin), S_OK);
            ASSERT_TRUE(SUCCEEDED(g.control->Run()));
            ASSERT_TRUE(g.sink->WaitEndOfStream(10000));
            EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
            for (auto &sample : g.sink->Samples())
                expected += sample.bytes;
        }
        bool exists = false;
        std::string dumped = ReadFile(dir + "\\00007." + c.pin, &exists);
        EXPECT_EQ(exists, c.dumped);
        if (c.dumped) {
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(dumped, expected);
        }
        DeleteFileA((dir + "\\00007." + c.pin).c_str());
    }
    for (const char *name : {"OutputEnable", "OutputMask", "OutputSeq", "OutputDir"})
        RegDeleteValueA(key, name);
    RegCloseKey(key);
    RemoveDirectoryA(dir.c_str());
}

TEST(FilterGraph, StopWhileStreamingEndsWorkerAndReleasesEverything)
{
    testclient::Script endless{0, -1, 0};
    endless.pauseMs = 5;
    testclient::ScriptedFactory factory(endless);
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(2, 3, 0), &factory, L"h264"), S_OK);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(SUCCEEDED(g.control->Run()));
            size_t before = g.sink->Samples().size();
            ASSERT_TRUE(g.sink->WaitSamples(before + 20, 10000));
            DWORD t0 = GetTickCount();
            EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
            EXPECT_LT(GetTickCount() - t0, 2000u) << "Stop waited out the worker";
            EXPECT_EQ(factory.destroyed, factory.created);
        }
        EXPECT_EQ(factory.created, 2);
    }
    EXPECT_EQ(testsink::RecordingSink::live, 0);
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

TEST(FilterGraph, StopReturnsWhileDownstreamHoldsEverySample)
{
    testclient::Script endless{0, -1, 0};
    testclient::ScriptedFactory factory(endless);
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 3, 0), &factory, L"h264"), S_OK);
        g.sink->holdSamples = true;
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        // 25 buffers (the frame rate) and the sink keeps them: the worker waits.
        ASSERT_TRUE(g.sink->WaitSamples(25, 10000));
        Sleep(100);
        EXPECT_EQ(g.sink->Samples().size(), 25u);
        Ptr<IMediaFilter> mf;
        g.source->QueryInterface(IID_IMediaFilter, mf.pv());
        DWORD t0 = GetTickCount();
        EXPECT_EQ(mf->Stop(), S_OK);  // the source alone, before its peer
        EXPECT_LT(GetTickCount() - t0, 2000u);
        g.sink->ReleaseHeld();
        g.control->Stop();  // the graph may pause the stopped source on its way
        EXPECT_EQ(factory.destroyed, factory.created);
    }
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

TEST(FilterGraph, FilterClockAsSyncSourceDoesNotKeepTheFilterAlive)
{
    testclient::ScriptedFactory factory({0, 5, 0});
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 3, 0), &factory, L"h264"), S_OK);
        Ptr<IReferenceClock> clock;
        ASSERT_EQ(g.source->QueryInterface(IID_IReferenceClock, clock.pv()), S_OK);
        Ptr<IMediaFilter> graphFilter;
        g.graph->QueryInterface(IID_IMediaFilter, graphFilter.pv());
        ASSERT_EQ(graphFilter->SetSyncSource(clock.p), S_OK);
        Ptr<IReferenceClock> used;
        Ptr<IMediaFilter> sourceFilter;
        g.source->QueryInterface(IID_IMediaFilter, sourceFilter.pv());
        sourceFilter->GetSyncSource(used.put());
        EXPECT_EQ(used.p, clock.p);
        used.reset();
        clock.reset();

        REFERENCE_TIME t1 = 0, t2 = 0;
        Ptr<IReferenceClock> again;
        g.source->QueryInterface(IID_IReferenceClock, again.pv());
        again->GetTime(&t1);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(g.sink->WaitEndOfStream(10000));
        again->GetTime(&t2);
        EXPECT_GE(t2, t1);
        again.reset();
        EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
        EXPECT_EQ(g.sink->Samples().size(), 5u);
    }
    EXPECT_EQ(Dll().canUnload(), S_OK) << "the filter's own clock kept it alive";
}

// wine's own null renderer as the peer: its allocator, its clock-paced rendering
// and its blocking Receive while paused. The stream runs at about real time.
TEST(FilterGraph, NullRendererPlaysTheStreamAndStopsCleanly)
{
    const CLSID nullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
    testclient::Script s{0, -1, 0};
    s.type = oska::kFrameMjpeg;
    s.pauseMs = 20;
    testclient::ScriptedFactory factory(s);
    {
        Ptr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pv()),
                  S_OK);
        Ptr<IBaseFilter> source, renderer;
        ASSERT_EQ(CreateFilter(source.put()), S_OK);
        ASSERT_EQ(LoadRecord(source.p, Record(1, 2, 0)), S_OK);  // MJPEG
        Ptr<oska::IOskaStreamSeam> seam;
        source->QueryInterface(IID_IOskaStreamSeam, seam.pv());
        seam->SetClientFactory(&factory);
        ASSERT_EQ(CoCreateInstance(nullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.pv()), S_OK);
        graph->AddFilter(source.p, L"source");
        graph->AddFilter(renderer.p, L"null");
        Ptr<IPin> out, in;
        source->FindPin(L"mjpeg", out.put());
        Ptr<IEnumPins> pins;
        renderer->EnumPins(pins.put());
        ASSERT_EQ(pins->Next(1, in.put(), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(out.p, in.p, nullptr), S_OK);

        Ptr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, control.pv());
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // The renderer takes the stream: wait for its 20th frame (about 0.4 s of stream).
        DWORD end = GetTickCount() + 30000;
        while (factory.popped < 20 && static_cast<LONG>(end - GetTickCount()) > 0)
            Sleep(10);
        EXPECT_GE(factory.popped, 20) << "the renderer did not take the stream";
        DWORD t0 = GetTickCount();
        EXPECT_TRUE(SUCCEEDED(control->Stop()));
        EXPECT_LT(GetTickCount() - t0, 2000u);
        EXPECT_EQ(factory.created, 1);
        EXPECT_EQ(factory.destroyed, 1);
    }
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

TEST(FilterGraph, FailedStartFailsPauseAndReportsTheExitCode)
{
    SrcFilterSettings tooLong = Record(5, 3, 0);  // https://user:pass@host:port/file > 255
    std::string full(63, 'x');
    SetText(tooLong.userName, tooLong.userNameLength, full.c_str());
    SetText(tooLong.password, tooLong.passwordLength, full.c_str());
    SetText(tooLong.host, tooLong.hostLength, full.c_str());
    SetText(tooLong.fileName, tooLong.fileNameLength, full.c_str());
    struct Case {
        const char *what;
        SrcFilterSettings record;
        int startResult;
        bool withClient;
        HRESULT pause;
        LONG_PTR exitCode;
        LONG clients;
    } cases[] = {
        {"client start fails", Record(1, 3, 0), 7, true, E_FAIL, 7, 1},
        {"URL does not fit", tooLong, 0, true, E_INVALIDARG, oska::kExitUrlTooLong, 0},
        // The module's own MJPEG client, with nothing listening: no response headers.
        {"MJPEG server not there", Record(4, 3, 0), 0, false, E_FAIL, 35, 0},
    };
    cases[2].record.port = UnusedLoopbackPort();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testclient::ScriptedFactory factory({c.startResult, 0, 0});
        {
            Graph g;
            ASSERT_EQ(g.Build(c.record, c.withClient ? &factory : nullptr, L"h264"), S_OK);
            Ptr<IMediaFilter> mf;
            g.source->QueryInterface(IID_IMediaFilter, mf.pv());
            // Run straight from Stopped pauses first (and must not deadlock with
            // the worker's start).
            EXPECT_EQ(mf->Run(0), c.pause);
            // Well above the MJPEG client's 5-s wait for its response.
            auto ev = g.Events(15000, EC_STREAM_ERROR_STOPPED);
            EXPECT_TRUE(Has(ev, EC_STREAM_ERROR_STOPPED, c.exitCode));
            // A filter whose start failed is stopped again: nothing left to deliver.
            FILTER_STATE state = State_Running;
            EXPECT_EQ(mf->GetState(0, &state), S_OK);
            EXPECT_EQ(state, State_Stopped);
            EXPECT_TRUE(g.sink->Samples().empty());
            EXPECT_EQ(mf->Stop(), S_OK);
            EXPECT_EQ(factory.created, c.clients);
            EXPECT_EQ(factory.destroyed, c.clients);
        }
        EXPECT_EQ(Dll().canUnload(), S_OK);
    }
}

// Runs `release` on a thread of its own; false when it had not returned within `ms`.
template <typename F>
bool ReturnsWithin(DWORD ms, F release)
{
    struct Call {
        F f;
        static DWORD WINAPI Run(void *self)
        {
            static_cast<Call *>(self)->f();
            return 0;
        }
    } call{release};
    HANDLE thread = CreateThread(nullptr, 0, &Call::Run, &call, 0, nullptr);
    bool done = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    if (!done) {
        // The call still runs on the frame it was given: no way back from here.
        std::fprintf(stderr, "the call did not return within %lu ms\n", static_cast<unsigned long>(ms));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
    return done;
}

// A paused graph whose sink holds every sample (a renderer showing its first
// picture) runs at once: the run does not wait for the worker, which waits for
// a free sample.
TEST(FilterGraph, RunReturnsWhileDownstreamHoldsEverySample)
{
    testclient::Script endless{0, -1, 0};
    testclient::ScriptedFactory factory(endless);
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 3, 0), &factory, L"h264"), S_OK);
        g.sink->holdSamples = true;
        ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
        ASSERT_TRUE(g.sink->WaitSamples(25, 10000));
        EXPECT_TRUE(ReturnsWithin(10000, [&] { EXPECT_TRUE(SUCCEEDED(g.control->Run())); }));
        g.sink->holdSamples = false;
        g.sink->ReleaseHeld();
        size_t before = g.sink->Samples().size();
        EXPECT_TRUE(g.sink->WaitSamples(before + 5, 10000));  // the stream goes on
        EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
        EXPECT_EQ(factory.destroyed, factory.created);
        EXPECT_EQ(factory.created, 1);
    }
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

// The graph's own Run fails while the source pauses (wine pauses the sink first):
// afterwards every filter can be stopped, disconnected and released at once.
TEST(FilterGraph, GraphWhoseRunFailedIsReleasedAtOnce)
{
    testclient::ScriptedFactory factory({7, 0, 0});
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 3, 0), &factory, L"h264"), S_OK);
        EXPECT_EQ(g.control->Run(), E_FAIL);
        EXPECT_TRUE(Has(g.Events(5000, EC_STREAM_ERROR_STOPPED), EC_STREAM_ERROR_STOPPED, 7));
        Ptr<IMediaFilter> mf;
        g.source->QueryInterface(IID_IMediaFilter, mf.pv());
        FILTER_STATE state = State_Running;
        mf->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped) << "the source stayed paused after its failed start";
        mf.reset();
        EXPECT_TRUE(ReturnsWithin(10000, [&] { EXPECT_EQ(testgraph::StopGraph(g.graph.p), S_OK); }));
        EXPECT_TRUE(ReturnsWithin(10000, [&] { g.Release(); }));
        EXPECT_EQ(factory.destroyed, factory.created);
    }
    EXPECT_EQ(testsink::RecordingSink::live, 0);
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

TEST(FilterGraph, AacPinDropsTheAdtsHeaderAndInterruptionsAreReported)
{
    testclient::Script s{0, 6, 0};
    s.type = oska::kFrameAac;
    s.interruptAfter = 2;
    testclient::ScriptedFactory factory(s);
    {
        Graph g;
        ASSERT_EQ(g.Build(Record(1, 0, 3), &factory, L"aac"), S_OK);
        Ptr<IPin> aac;
        g.source->FindPin(L"aac", aac.put());
        AM_MEDIA_TYPE mt = {};
        ASSERT_EQ(aac->ConnectionMediaType(&mt), S_OK);
        ASSERT_EQ(mt.cbFormat, 20u);
        EXPECT_EQ(mt.pbFormat[18], 0x12);  // AAC LC, 44100 Hz
        EXPECT_EQ(mt.pbFormat[19], 0x10);  // stereo
        CoTaskMemFree(mt.pbFormat);

        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(g.sink->WaitEndOfStream(10000));
        auto ev = g.Events(1000, EC_STREAM_ERROR_STOPPED);
        EXPECT_TRUE(Has(ev, EC_STREAM_ERROR_STILLPLAYING, 9));
        auto samples = g.sink->Samples();
        ASSERT_EQ(samples.size(), 6u);
        // FF F1: protection absent, 7-byte header skipped.
        EXPECT_EQ(samples[0].bytes, testclient::FramePayload(0).substr(7));
        g.control->Stop();
    }
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

// Through the rings as from a camera: only key frames are sync points, so a graph
// that records the stream can seek in what it wrote.
TEST(FilterGraph, OnlyVideoKeyFramesAreSyncPoints)
{
    struct Case {
        uint8_t type;
        int videoCodec;
        const wchar_t *pin;
    };
    const Case cases[] = {{oska::kFrameH264, 3, L"h264"}, {oska::kFrameMpeg4, 1, L"mpeg4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.videoCodec);
        testclient::Script s{0, 8, 0};
        s.type = c.type;
        s.throughRings = true;
        testclient::ScriptedFactory factory(s);
        {
            Graph g;
            ASSERT_EQ(g.Build(Record(1, c.videoCodec, 0), &factory, c.pin), S_OK);
            ASSERT_TRUE(SUCCEEDED(g.control->Run()));
            ASSERT_TRUE(g.sink->WaitEndOfStream(10000));
            auto samples = g.sink->Samples();
            // The last frame has no successor and stays in the ring.
            ASSERT_EQ(samples.size(), 7u);
            std::vector<bool> sync, expected;
            for (size_t i = 0; i < samples.size(); ++i) {
                sync.push_back(samples[i].sync);
                expected.push_back(i % testclient::kRingKeyInterval == 0);
            }
            EXPECT_EQ(sync, expected);
            g.control->Stop();
        }
    }
    EXPECT_EQ(Dll().canUnload(), S_OK);
}

// ---- last: unregistration ----

TEST(Unregistration, RemovesClassKeepsExtension)
{
    Module &m = Dll();
    ASSERT_NE(m.unreg, nullptr);
    ASSERT_EQ(m.unreg(), S_OK);
    std::wstring cls = std::wstring(L"CLSID\\") + kClsidText;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, cls.c_str()));
    std::wstring instance = std::wstring(L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + kClsidText;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, instance.c_str())) << "still listed with the filter mapper";
    Ptr<IBaseFilter> f;
    EXPECT_EQ(CreateFilter(f.put()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ReadRegText(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.mjpg", L"Source Filter"),
              "{B497FB71-6A98-409A-9508-79E810B80013}");
    // Registering again works after unregistering.
    EXPECT_EQ(m.reg(), S_OK);
    EXPECT_EQ(m.unreg(), S_OK);
}

}  // namespace
