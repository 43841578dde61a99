// The Setting property page as a real dialog: created by the class the filter lists
// last among its pages, given a recording site, activated on a window of this host
// and driven by control id. The page is connected to the filter through a recorder
// of its settings interface, which passes every call on and notes it, so both the
// calls the page makes and the filter's resulting values are checked. Run by
// page_driver.py on an X server; the microphone cases with a private audio server,
// the stream case against a password-protected RTSP server (OSKA_TEST_CAMERA).
#include "guids.h"
#include "graph_helpers.h"
#include "page_host.h"
#include "recording_sink.h"
#include "src_filter_interfaces.h"

#include <windows.h>
#include <commctrl.h>
#include <control.h>
#include <mmsystem.h>
#include <evcode.h>
#include <ocidl.h>
#include <olectl.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using testgraph::Ptr;

// Control ids of the Setting page's dialog.
enum {
    kVideo = 2517,
    kAudio = 2518,
    kProtocol = 2519,
    kFileName = 2521,
    kFrameRate = 2522,
    kHost = 2523,
    kHeight = 2524,
    kWidth = 2525,
    kUserName = 2526,
    kPassword = 2527,
    kPort = 2528,
    kSampleRate = 2529,
    kSrtp = 2530,
    kSrtpKey = 2531,
    kChannels = 2532,
    kInboundType = 2534,
    kInboundPort = 2535,
    kInboundOn = 2536,
    kMicVolume = 2537,
    kInboundProtocol = 2538,
    kMic = 2539,
};

// The filter's settings interface with every call passed on and noted as
// "<name> <arguments>".
class RecordingSettings final : public IVeltrixSrcFilter6 {
public:
    explicit RecordingSettings(IVeltrixSrcFilter6 *real) : real_(real) { real_->AddRef(); }
    ~RecordingSettings() { real_->Release(); }
    std::vector<std::string> calls;
    // The calls' names only.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const std::string &c : calls)
            out.push_back(c.substr(0, c.find(' ')));
        return out;
    }
    bool Called(const char *name) const
    {
        for (const std::string &n : Names())
            if (n == name)
                return true;
        return false;
    }
    std::string Call(const char *name) const
    {
        for (const std::string &c : calls)
            if (c.substr(0, c.find(' ')) == name)
                return c;
        return "";
    }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IVeltrixSrcFilter6) {
            *ppv = static_cast<IVeltrixSrcFilter6 *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;

#define PASS(name, fmt, ...)            \
    Note(#name " " fmt, ##__VA_ARGS__); \
    return real_->name
    STDMETHODIMP GetStreamFrameRate(float *v) override { PASS(GetStreamFrameRate, "")(v); }
    STDMETHODIMP GetStreamBitrate(float *v) override { PASS(GetStreamBitrate, "")(v); }
    STDMETHODIMP SetUserName(const char *t, unsigned n) override { PASS(SetUserName, "%.*s", n, t)(t, n); }
    STDMETHODIMP GetUserName(char *b, int *c) override { PASS(GetUserName, "%d", *c)(b, c); }
    STDMETHODIMP SetPassword(const char *t, unsigned n) override { PASS(SetPassword, "%.*s", n, t)(t, n); }
    STDMETHODIMP SetProtocol(int v) override { PASS(SetProtocol, "%d", v)(v); }
    STDMETHODIMP GetProtocol(int *v) override { PASS(GetProtocol, "")(v); }
    STDMETHODIMP SetHost(const char *t, unsigned n) override { PASS(SetHost, "%.*s", n, t)(t, n); }
    STDMETHODIMP GetHost(char *b, int *c) override { PASS(GetHost, "%d", *c)(b, c); }
    STDMETHODIMP SetFileName(const char *t, unsigned n) override { PASS(SetFileName, "%.*s", n, t)(t, n); }
    STDMETHODIMP GetFileName(char *b, int *c) override { PASS(GetFileName, "%d", *c)(b, c); }
    STDMETHODIMP SetPort(int v) override { PASS(SetPort, "%d", v)(v); }
    STDMETHODIMP GetPort(int *v) override { PASS(GetPort, "")(v); }
    STDMETHODIMP SetVideoCodec(unsigned v) override { PASS(SetVideoCodec, "%d", static_cast<int>(v))(v); }
    STDMETHODIMP GetVideoCodec(int *v) override { PASS(GetVideoCodec, "")(v); }
    STDMETHODIMP SetAudioCodec(unsigned v) override { PASS(SetAudioCodec, "%d", static_cast<int>(v))(v); }
    STDMETHODIMP GetAudioCodec(int *v) override { PASS(GetAudioCodec, "")(v); }
    STDMETHODIMP SetSampleRate(unsigned v) override { PASS(SetSampleRate, "%d", static_cast<int>(v))(v); }
    STDMETHODIMP GetSampleRate(int *v) override { PASS(GetSampleRate, "")(v); }
    STDMETHODIMP SetChannels(int v) override { PASS(SetChannels, "%d", v)(v); }
    STDMETHODIMP GetChannels(int *v) override { PASS(GetChannels, "")(v); }
    STDMETHODIMP SetVideoSize(int w, int h) override { PASS(SetVideoSize, "%d %d", w, h)(w, h); }
    STDMETHODIMP GetVideoSize(int *w, int *h) override { PASS(GetVideoSize, "")(w, h); }
    STDMETHODIMP SetFrameRate(float v) override { PASS(SetFrameRate, "%.2f", static_cast<double>(v))(v); }
    STDMETHODIMP GetFrameRate(float *v) override { PASS(GetFrameRate, "")(v); }
    STDMETHODIMP SetSRTPEnable(int v) override { PASS(SetSRTPEnable, "%d", v)(v); }
    STDMETHODIMP GetSRTPEnable(int *v) override { PASS(GetSRTPEnable, "")(v); }
    STDMETHODIMP SetSRTPKey(const char *t, unsigned n) override { PASS(SetSRTPKey, "%.*s", n, t)(t, n); }
    STDMETHODIMP GetSRTPKey(char *b, int *c) override { PASS(GetSRTPKey, "%d", *c)(b, c); }
    STDMETHODIMP SetExtraParam(int v) override { PASS(SetExtraParam, "%d", v)(v); }
    STDMETHODIMP GetExtraParam(int *v) override { PASS(GetExtraParam, "")(v); }
    STDMETHODIMP SetInboundAudioType(unsigned v) override { PASS(SetInboundAudioType, "%d", static_cast<int>(v))(v); }
    STDMETHODIMP GetInboundAudioType(int *v) override { PASS(GetInboundAudioType, "")(v); }
    STDMETHODIMP SetInboundPort(int v) override { PASS(SetInboundPort, "%d", v)(v); }
    STDMETHODIMP GetInboundPort(int *v) override { PASS(GetInboundPort, "")(v); }
    STDMETHODIMP SetInboundStreaming(BOOL v) override { PASS(SetInboundStreaming, "%d", v)(v); }
    STDMETHODIMP GetInboundStreaming(int *v) override { PASS(GetInboundStreaming, "")(v); }
    STDMETHODIMP GetVolume(int *p, unsigned id) override { PASS(GetVolume, "%u", id)(p, id); }
    STDMETHODIMP SetVolume(unsigned p, unsigned id) override { PASS(SetVolume, "%u %u", p, id)(p, id); }
    STDMETHODIMP FindMixer(unsigned *c, unsigned *i) override { PASS(FindMixer, "")(c, i); }
    STDMETHODIMP SetInboundProtocol(int v) override { PASS(SetInboundProtocol, "%d", v)(v); }
    STDMETHODIMP GetInboundProtocol(int *v) override { PASS(GetInboundProtocol, "")(v); }
    STDMETHODIMP GetMotionRegions(int *o, int n) override { PASS(GetMotionRegions, "%d", n)(o, n); }
    STDMETHODIMP GetMicList(MicDeviceInfo *l, int n) override { PASS(GetMicList, "%d", n)(l, n); }
    STDMETHODIMP GetMicCount(int *c) override { PASS(GetMicCount, "")(c); }
    STDMETHODIMP GetMicVolume(int *p, const MicDeviceInfo *m) override { PASS(GetMicVolume, "%s", m->name)(p, m); }
    STDMETHODIMP SetMicVolume(unsigned p, const MicDeviceInfo *m) override
    {
        PASS(SetMicVolume, "%u %s", p, m->name)(p, m);
    }
    STDMETHODIMP SetBitrate(int v) override { PASS(SetBitrate, "%d", v)(v); }
    STDMETHODIMP SetMicrophone(const MicDeviceInfo *m) override { PASS(SetMicrophone, "%s", m->name)(m); }
    STDMETHODIMP SetLowDelay(unsigned v) override { PASS(SetLowDelay, "%u", v)(v); }
    STDMETHODIMP GetLowDelay(int *v) override { PASS(GetLowDelay, "")(v); }
#undef PASS

private:
    void Note(const char *fmt, ...)
    {
        char text[256];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        std::string s = text;
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        calls.push_back(s);
    }
    IVeltrixSrcFilter6 *real_;
};

const char *const kReadOrder[] = {
    "GetUserName",         "GetFileName",        "GetProtocol",  "GetHost",        "GetPort",
    "GetVideoCodec",       "GetAudioCodec",      "GetVideoSize", "GetSampleRate",  "GetChannels",
    "GetFrameRate",        "GetSRTPEnable",      "GetSRTPKey",   "GetInboundPort", "GetInboundStreaming",
    "GetInboundAudioType", "GetInboundProtocol", "GetMicCount",
};

// A filter, its Setting page on a window of the host, and the page's dialog.
class SettingPage : public pagehost::PageTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_VeltrixPushSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&filter)),
                  S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IVeltrixSrcFilter6, reinterpret_cast<void **>(&settings)), S_OK);
        // A camera as a host would have set it up.
        ASSERT_EQ(settings->SetUserName("viewer", 6), S_OK);
        ASSERT_EQ(settings->SetPassword("secret", 6), S_OK);
        ASSERT_EQ(settings->SetHost("127.0.0.1", 9), S_OK);
        ASSERT_EQ(settings->SetPort(554), S_OK);
        ASSERT_EQ(settings->SetFileName("live.sdp", 8), S_OK);
        ASSERT_EQ(settings->SetProtocol(2), S_OK);
        ASSERT_EQ(settings->SetVideoCodec(3), S_OK);
        ASSERT_EQ(settings->SetAudioCodec(2), S_OK);
        ASSERT_EQ(settings->SetVideoSize(640, 480), S_OK);
        ASSERT_EQ(settings->SetSampleRate(4), S_OK);
        ASSERT_EQ(settings->SetChannels(1), S_OK);
        ASSERT_EQ(settings->SetFrameRate(25.0f), S_OK);
        ASSERT_EQ(settings->SetInboundPort(8080), S_OK);
        ASSERT_EQ(settings->SetInboundAudioType(1), S_OK);
        ASSERT_EQ(settings->SetInboundProtocol(3), S_OK);
    }
    void TearDown() override
    {
        Close();
        if (recorder) {
            EXPECT_EQ(recorder->refs, 1u) << "the page still holds the interface";
        }
        delete recorder;
        recorder = nullptr;
        if (settings)
            settings->Release();
        settings = nullptr;
        if (filter) {
            EXPECT_EQ(filter->Release(), 0u) << "the filter is still referenced";
        }
        filter = nullptr;
    }

    // The page the filter lists last, connected through a recorder.
    void Open()
    {
        ISpecifyPropertyPages *spp = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&spp)), S_OK);
        CAUUID pages = {};
        ASSERT_EQ(spp->GetPages(&pages), S_OK);
        spp->Release();
        ASSERT_GE(pages.cElems, 1u);
        GUID id = pages.pElems[pages.cElems - 1];
        CoTaskMemFree(pages.pElems);
        ASSERT_EQ(id, CLSID_VeltrixSettingPage);
        if (!recorder)
            recorder = new RecordingSettings(settings);
        recorder->calls.clear();
        ShowPage(id, recorder);
    }
    // The page's dialog again, after a Deactivate.
    void ActivatePage()
    {
        RECT r = {0, 0, info.size.cx, info.size.cy};
        ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
        dialog = GetWindow(host, GW_CHILD);
        ASSERT_TRUE(dialog);
        Pump();
    }
    void Close()
    {
        if (page) {
            EXPECT_EQ(ClosePage(), 0u);
        }
    }
    int Count(int id) { return static_cast<int>(Items(id).size()); }
    // Moving into an edit is a command of its own: the page counts it as a change.
    void Focus(int id)
    {
        SetFocus(Item(id));
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, EN_SETFOCUS), reinterpret_cast<LPARAM>(Item(id)));
        Pump();
    }
    // What the user enters in the address control.
    void EnterAddress(BYTE a, BYTE b, BYTE c, BYTE d)
    {
        SendMessageW(Item(kHost), IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kHost, EN_CHANGE), reinterpret_cast<LPARAM>(Item(kHost)));
    }
    // Every call of the recorder since Open whose name starts "Set".
    std::vector<std::string> Setters()
    {
        std::vector<std::string> out;
        for (const std::string &c : recorder->calls)
            if (c.compare(0, 3, "Set") == 0)
                out.push_back(c);
        return out;
    }
    std::string FilterText(HRESULT (STDMETHODCALLTYPE IVeltrixSrcFilter6::*get)(char *, int *))
    {
        char text[64] = {};
        int capacity = sizeof text;
        EXPECT_EQ((settings->*get)(text, &capacity), S_OK);
        return text;
    }
    int FilterInt(HRESULT (STDMETHODCALLTYPE IVeltrixSrcFilter6::*get)(int *))
    {
        int v = -12345;
        EXPECT_EQ((settings->*get)(&v), S_OK);
        return v;
    }
    bool HasStyle(int id, LONG style) { return (GetWindowLongW(Item(id), GWL_STYLE) & style) == style; }

    IVeltrixSrcFilter6 *settings = nullptr;
    RecordingSettings *recorder = nullptr;
};

TEST_F(SettingPage, OpensOnTheFilterValuesReadInOrder)
{
    Open();
    RECT dlu = {0, 0, 300, 236};
    MapDialogRect(dialog, &dlu);
    EXPECT_EQ(info.size.cx, dlu.right);
    EXPECT_EQ(info.size.cy, dlu.bottom);
    EXPECT_STREQ(info.pszTitle, L"Setting");
    // Registered under its class id by its own name.
    char name[64] = {};
    DWORD size = sizeof name;
    EXPECT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, "CLSID\\{C90EB552-15BF-484A-81AF-845E2ED27E63}", nullptr, RRF_RT_REG_SZ,
                           nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "VeltrixSource Setting Page");

    // Read once, at connection, in this order; the microphones follow their count.
    std::vector<std::string> names = recorder->Names();
    ASSERT_GE(names.size(), sizeof kReadOrder / sizeof kReadOrder[0]);
    for (size_t i = 0; i < sizeof kReadOrder / sizeof kReadOrder[0]; ++i)
        EXPECT_EQ(names[i], kReadOrder[i]) << i;
    EXPECT_EQ(recorder->Call("GetUserName"), "GetUserName 64");

    struct Shown {
        int id;
        const char *text;
    };
    const Shown combos[] = {
        {kProtocol, "RTSP(RTP over TCP)"},
        {kVideo, "H.264"},
        {kAudio, "G.711 MU"},
        {kSampleRate, "16K"},
        {kInboundProtocol, "Inbound Audio Over RTP"},
        {kInboundType, "G.711 A"},
    };
    for (const Shown &s : combos)
        EXPECT_EQ(SelectedText(s.id), s.text) << s.id;
    const Shown edits[] = {
        {kUserName, "viewer"}, {kPassword, ""},  {kFileName, "live.sdp"}, {kPort, "554"},         {kWidth, "640"},
        {kHeight, "480"},      {kChannels, "1"}, {kFrameRate, "25.00"},   {kInboundPort, "8080"}, {kSrtpKey, ""},
    };
    for (const Shown &s : edits)
        EXPECT_EQ(Text(s.id), s.text) << s.id;
    DWORD address = 0;
    EXPECT_EQ(SendMessageW(Item(kHost), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
    EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(127, 0, 0, 1)));
    EXPECT_FALSE(Checked(kSrtp));
    EXPECT_FALSE(Enabled(kSrtpKey));
    EXPECT_FALSE(Checked(kInboundOn));

    // Secrets are masked; the texts take no more than the filter's fields hold.
    EXPECT_TRUE(HasStyle(kPassword, ES_PASSWORD));
    EXPECT_TRUE(HasStyle(kSrtpKey, ES_PASSWORD));
    for (int id : {kUserName, kPassword, kFileName, kSrtpKey})
        EXPECT_EQ(SendMessageW(Item(id), EM_GETLIMITTEXT, 0, 0), 63) << id;
    for (int id : {kPort, kInboundPort, kWidth, kHeight, kMicVolume})
        EXPECT_LE(SendMessageW(Item(id), EM_GETLIMITTEXT, 0, 0), 5) << id;

    // Filling the controls is no change: Apply is not offered yet.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(site.status.empty());
}

TEST_F(SettingPage, ApplyResendsEveryValueInOrderAndKeepsThePassword)
{
    Open();
    Focus(kWidth);
    ASSERT_EQ(page->IsPageDirty(), S_OK);
    recorder->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    // No microphone calls here: this run's filter has none (checked below).
    const std::vector<std::string> expected = {
        "SetUserName viewer",   "SetFileName live.sdp", "SetProtocol 2",         "SetHost 127.0.0.1",
        "SetPort 554",          "SetVideoCodec 3",      "SetAudioCodec 2",       "SetVideoSize 640 480",
        "SetSampleRate 4",      "SetChannels 1",        "SetFrameRate 25.00",    "SetSRTPEnable 0",
        "SetSRTPKey",           "SetInboundPort 8080",  "SetInboundAudioType 1", "SetInboundStreaming 0",
        "SetInboundProtocol 3",
    };
    EXPECT_EQ(Setters(), expected);

    // A password typed on the page replaces the stored one, sent after the user name.
    Type(kPassword, "other");
    recorder->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    std::vector<std::string> sent = Setters();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "SetUserName viewer");
    EXPECT_EQ(sent[1], "SetPassword other");
    EXPECT_EQ(sent[2], "SetFileName live.sdp");
    // Once sent, a later Apply leaves it alone again.
    Focus(kPort);
    recorder->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_FALSE(recorder->Called("SetPassword"));
}

TEST_F(SettingPage, WithoutMicrophonesNoMicrophoneIsSet)
{
    if (mixerGetNumDevs() != 0)
        GTEST_SKIP() << "this machine has mixers";
    Open();
    EXPECT_EQ(recorder->Call("GetMicCount"), "GetMicCount");
    EXPECT_FALSE(recorder->Called("GetMicList"));
    EXPECT_FALSE(recorder->Called("GetMicVolume"));
    EXPECT_EQ(Count(kMic), 0);
    Type(kMicVolume, "40");
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_FALSE(recorder->Called("SetMicVolume"));
    EXPECT_FALSE(recorder->Called("SetMicrophone"));
}

// What the user enters, and what the filter holds after Apply: a value the filter
// refuses or an edit that holds no number leaves the filter's value.
TEST_F(SettingPage, RefusedValuesAndNonNumbersKeepTheFilterValues)
{
    auto frameRate = [](IVeltrixSrcFilter6 *s) {
        float v = -1;
        s->GetFrameRate(&v);
        return static_cast<double>(v);
    };
    auto width = [](IVeltrixSrcFilter6 *s) {
        int w = -1, h = -1;
        s->GetVideoSize(&w, &h);
        return static_cast<double>(w);
    };
    auto get = [](HRESULT (STDMETHODCALLTYPE IVeltrixSrcFilter6::*g)(int *)) {
        return [g](IVeltrixSrcFilter6 *s) {
            int v = -1;
            (s->*g)(&v);
            return static_cast<double>(v);
        };
    };
    struct Case {
        int id;
        const char *typed;
        std::function<double(IVeltrixSrcFilter6 *)> read;
        double expected;
    };
    const Case cases[] = {
        {kFrameRate, "12.5", frameRate, 12.5},
        {kFrameRate, "0", frameRate, 25.0},     // refused by the filter
        {kFrameRate, "30.5", frameRate, 25.0},  // refused by the filter
        {kFrameRate, "fast", frameRate, 25.0},  // no number: the page keeps 25
        {kFrameRate, "", frameRate, 25.0},
        {kWidth, "800", width, 800},
        {kWidth, "8x0", width, 640},
        {kWidth, "9", width, 640},  // refused by the filter
        {kPort, "70000", get(&IVeltrixSrcFilter6::GetPort), 554},
        {kPort, "-", get(&IVeltrixSrcFilter6::GetPort), 554},
        {kChannels, "two", get(&IVeltrixSrcFilter6::GetChannels), 1},
        {kInboundPort, "9090", get(&IVeltrixSrcFilter6::GetInboundPort), 9090},
        {kInboundPort, "90 90", get(&IVeltrixSrcFilter6::GetInboundPort), 8080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("control ") + std::to_string(c.id) + " typed \"" + c.typed + "\"");
        Open();
        Type(c.id, c.typed);
        ASSERT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(c.read(settings), c.expected);
        Close();
        // Back to the fixture's values for the next case.
        settings->SetFrameRate(25.0f);
        settings->SetVideoSize(640, 480);
        settings->SetPort(554);
        settings->SetInboundPort(8080);
    }
    // The frame rate as the page shows it again.
    settings->SetFrameRate(12.5f);
    Open();
    EXPECT_EQ(Text(kFrameRate), "12.50");
}

TEST_F(SettingPage, ProtocolWithoutEntryShowsNoSelectionAndStays)
{
    ASSERT_EQ(settings->SetProtocol(6), S_OK);
    Open();
    EXPECT_EQ(Selected(kProtocol), -1);
    Focus(kPort);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(recorder->Call("SetProtocol"), "SetProtocol 0");
    EXPECT_EQ(FilterInt(&IVeltrixSrcFilter6::GetProtocol), 6);
    // Chosen on the page, a listed protocol is taken.
    Select(kProtocol, 4);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(FilterInt(&IVeltrixSrcFilter6::GetProtocol), 5);
}

TEST_F(SettingPage, HostIsKeptUnlessAnAddressIsEntered)
{
    struct Case {
        const char *stored;
        bool shown;           // whether the address control can show it
        const BYTE *entered;  // what the user enters, if anything
        const char *expected;
    };
    const BYTE address[] = {10, 1, 2, 30};
    const Case cases[] = {
        {"camera.example", false, nullptr, "camera.example"},   {"camera.example", false, address, "10.1.2.30"},
        {"192.168.001.010", false, nullptr, "192.168.001.010"}, {"192.168.1.10", true, nullptr, "192.168.1.10"},
        {"192.168.1.10", true, address, "10.1.2.30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(settings->SetHost(c.stored, static_cast<unsigned>(std::strlen(c.stored))), S_OK);
        Open();
        EXPECT_EQ(SendMessageW(Item(kHost), IPM_ISBLANK, 0, 0) == 0, c.shown);
        if (c.entered)
            EnterAddress(c.entered[0], c.entered[1], c.entered[2], c.entered[3]);
        else
            Focus(kPort);
        ASSERT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(FilterText(&IVeltrixSrcFilter6::GetHost), c.expected);
        Close();
    }
}

TEST_F(SettingPage, SrtpCheckEnablesTheKeyAndMarksTheChangeAtOnce)
{
    Open();
    ASSERT_FALSE(Enabled(kSrtpKey));
    Click(kSrtp);
    EXPECT_TRUE(Enabled(kSrtpKey));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_FALSE(site.status.empty());
    EXPECT_TRUE(site.status.back() & PROPPAGESTATUS_DIRTY);
    Type(kSrtpKey, "00112233445566778899aabbccddeeff00112233445566778899aabbccdd");
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(FilterInt(&IVeltrixSrcFilter6::GetSRTPEnable), 1);
    EXPECT_EQ(FilterText(&IVeltrixSrcFilter6::GetSRTPKey),
              "00112233445566778899aabbccddeeff00112233445566778899aabbccdd");
    Click(kSrtp);
    EXPECT_FALSE(Enabled(kSrtpKey));
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(FilterInt(&IVeltrixSrcFilter6::GetSRTPEnable), 0);
}

// Another tab of the frame: the page's dialog goes and comes back with what the user
// had entered, and an Apply after it went sends that.
TEST_F(SettingPage, EntriesOutliveTheDialog)
{
    Open();
    Type(kUserName, "operator");
    Type(kPassword, "typed");
    Select(kVideo, 2);
    ASSERT_EQ(page->Deactivate(), S_OK);
    site.status.clear();
    ActivatePage();
    EXPECT_EQ(Text(kUserName), "operator");
    EXPECT_EQ(Text(kPassword), "typed");
    EXPECT_EQ(SelectedText(kVideo), "MJPEG");
    // Showing them again is no change of its own.
    EXPECT_TRUE(site.status.empty());
    Type(kWidth, "320");
    ASSERT_EQ(page->Deactivate(), S_OK);
    recorder->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(recorder->Call("SetPassword"), "SetPassword typed");
    EXPECT_EQ(FilterText(&IVeltrixSrcFilter6::GetUserName), "operator");
    EXPECT_EQ(FilterInt(&IVeltrixSrcFilter6::GetVideoCodec), 2);
    int w = 0, h = 0;
    settings->GetVideoSize(&w, &h);
    EXPECT_EQ(w, 320);
}

TEST_F(SettingPage, Screenshot)
{
    if (!std::getenv("OSKA_PAGE_SHOTS"))
        GTEST_SKIP() << "no driver to take the picture";
    Open();
    Click(kSrtp);
    Type(kPassword, "hidden");
    Picture("setting");
}

// The microphones of a private audio server: listed by name, the volume of the
// first shown, and the one chosen sent with its volume after the SRTP key.
using SettingPageMicrophones = SettingPage;

TEST_F(SettingPageMicrophones, ListVolumeAndChoiceReachTheFilter)
{
    int count = 0;
    ASSERT_EQ(settings->GetMicCount(&count), S_OK);
    ASSERT_GT(count, 0) << "no microphones: is the audio server reachable?";
    std::vector<MicDeviceInfo> list(static_cast<size_t>(count));
    ASSERT_EQ(settings->GetMicList(list.data(), count), S_OK);
    int volume = -1;
    ASSERT_EQ(settings->GetMicVolume(&volume, &list[0]), S_OK);
    Open();
    EXPECT_EQ(recorder->Call("GetMicList"), "GetMicList " + std::to_string(count));
    EXPECT_EQ(recorder->Names().back(), "GetMicVolume");
    ASSERT_EQ(Count(kMic), count);
    for (int i = 0; i < count; ++i) {
        char name[80] = {};
        SendMessageA(Item(kMic), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
        EXPECT_STREQ(name, list[i].name);
    }
    EXPECT_EQ(Selected(kMic), 0);
    EXPECT_EQ(Text(kMicVolume), std::to_string(volume));

    int chosen = count - 1;
    int wanted = volume == 40 ? 70 : 40;
    Select(kMic, chosen);
    Type(kMicVolume, std::to_string(wanted).c_str());
    recorder->calls.clear();
    ASSERT_EQ(page->Apply(), S_OK);
    std::vector<std::string> sent = Setters();
    std::string name = list[chosen].name;
    auto at = [&](const std::string &call) {
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i] == call)
                return static_cast<int>(i);
        return -1;
    };
    int volumeAt = at("SetMicVolume " + std::to_string(wanted) + " " + name);
    ASSERT_GE(volumeAt, 0) << testing::PrintToString(sent);
    EXPECT_EQ(at("SetMicrophone " + name), volumeAt + 1);
    EXPECT_EQ(at("SetSRTPKey"), volumeAt - 1);
    EXPECT_EQ(at("SetInboundPort 8080"), volumeAt + 2);
    // The system's mixer took the volume.
    int now = -1;
    ASSERT_EQ(settings->GetMicVolume(&now, &list[chosen]), S_OK);
    EXPECT_LE(std::abs(now - wanted), 1) << now;
    if (pagehost::HaveDriver())
        Picture("setting-microphones");
}

// The password-protected camera of OSKA_TEST_CAMERA ("<port> <path> <user>
// <password>"): the filter plays it; an Apply that left the password alone keeps
// the session playing and the next session authenticates; a wrong password typed
// on the page makes the next session fail.
using SettingPageStream = SettingPage;

struct Graph {
    Ptr<IGraphBuilder> graph;
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    testsink::RecordingSink *sink = nullptr;
    ~Graph()
    {
        if (graph)
            testgraph::StopGraph(graph.p);
        graph.reset();
        if (sink)
            sink->NonDelegatingRelease();
    }
};

TEST_F(SettingPageStream, ApplyLeavingThePasswordKeepsTheSessionPlaying)
{
    const char *camera = std::getenv("OSKA_TEST_CAMERA");
    if (!camera)
        GTEST_SKIP() << "no camera";
    int port = 0;
    char path[64] = {}, user[64] = {}, password[64] = {};
    ASSERT_EQ(std::sscanf(camera, "%d %63s %63s %63s", &port, path, user, password), 4) << camera;
    ASSERT_EQ(settings->SetUserName(user, static_cast<unsigned>(std::strlen(user))), S_OK);
    ASSERT_EQ(settings->SetPassword(password, static_cast<unsigned>(std::strlen(password))), S_OK);
    ASSERT_EQ(settings->SetPort(port), S_OK);
    const char *file = path[0] == '/' ? path + 1 : path;
    ASSERT_EQ(settings->SetFileName(file, static_cast<unsigned>(std::strlen(file))), S_OK);
    ASSERT_EQ(settings->SetProtocol(2), S_OK);
    ASSERT_EQ(settings->SetAudioCodec(0), S_OK);
    ASSERT_EQ(settings->SetVideoSize(320, 240), S_OK);

    Graph g;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.graph.pv()),
              S_OK);
    ASSERT_EQ(g.graph->AddFilter(filter, L"camera"), S_OK);
    g.sink = new testsink::RecordingSink;
    g.sink->NonDelegatingAddRef();
    g.sink->keepBytes = false;
    ASSERT_EQ(g.graph->AddFilter(static_cast<IBaseFilter *>(g.sink), L"h264"), S_OK);
    Ptr<IPin> out;
    ASSERT_EQ(filter->FindPin(L"h264", out.put()), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(out.p, g.sink->InputPin(), nullptr), S_OK);
    Ptr<IMediaFilter> mediaFilter;
    Ptr<IReferenceClock> clock;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaFilter, mediaFilter.pv()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IReferenceClock, clock.pv()), S_OK);
    mediaFilter->SetSyncSource(clock.p);
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaControl, g.control.pv()), S_OK);
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEventEx, g.events.pv()), S_OK);

    // Until `more` further frames arrived (true), or the session failed (false);
    // a minute at most, far above the filter's own limits. The events of the
    // session so far, as "<code> <param>".
    std::string events;
    auto waitFor = [&](size_t more) {
        size_t from = g.sink->Samples().size();
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 60000) {
            Pump();
            long code;
            LONG_PTR p1, p2;
            if (g.events->GetEvent(&code, &p1, &p2, 20) == S_OK) {
                g.events->FreeEventParams(code, p1, p2);
                char text[48];
                std::snprintf(text, sizeof text, " 0x%lx %ld", code, static_cast<long>(p1));
                events += text;
                if (code == EC_STREAM_ERROR_STOPPED || code == EC_ERRORABORT)
                    return false;
            }
            if (g.sink->Samples().size() >= from + more)
                return true;
        }
        ADD_FAILURE() << "neither frames nor an error within a minute";
        return false;
    };
    // A new session of the graph: what the last one left in the event queue is its own.
    auto restart = [&] {
        EXPECT_EQ(testgraph::StopGraph(g.graph.p), S_OK);
        long code;
        LONG_PTR p1, p2;
        while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            g.events->FreeEventParams(code, p1, p2);
        events.clear();
        return g.control->Run();
    };
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(waitFor(10)) << "the camera does not play with the host's password; events" << events;

    // The page opened while the stream plays; any change, then Apply.
    Open();
    Focus(kWidth);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_FALSE(recorder->Called("SetPassword"));
    EXPECT_TRUE(waitFor(10)) << "the session stopped after Apply; events" << events;
    // A new session authenticates with the password the page left alone.
    ASSERT_EQ(restart(), S_OK);
    EXPECT_TRUE(waitFor(10)) << "the next session does not authenticate; events" << events;

    // A wrong password typed on the page does reach the filter.
    Type(kPassword, "wrong");
    ASSERT_EQ(page->Apply(), S_OK);
    HRESULT run = restart();
    if (SUCCEEDED(run)) {
        EXPECT_FALSE(waitFor(10)) << "a session with the wrong password played; events" << events;
    }
    Close();
}

}  // namespace

int main(int argc, char **argv) { return pagehost::RunAll(argc, argv); }
