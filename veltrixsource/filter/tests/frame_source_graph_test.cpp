// The filter's frame source as a host and the Main page see it: the USB and Stream
// groups choose the pins' media types at a rebuild asked through the filter's private
// interface; a rebuild asked while streaming waits for Stop; a session with the raw
// dump on advances the Main group's sequence number.
#include "frame_source_control.h"
#include "graph_helpers.h"
#include "recording_sink.h"
#include "scripted_client.h"
#include "src_filter_interfaces.h"
#include "src_filter_settings.h"

#include <windows.h>
#include <amvideo.h>
#include <control.h>
#include <mmreg.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guids.h"

namespace {

using testgraph::LoadRecord;
using testgraph::Ptr;

const char kRoot[] = "Software\\Veltrix\\VeltrixSource\\";
const char *const kPinNames[5] = {"h264", "mjpeg", "aac", "pcm", "mpeg4"};

class ComEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new ComEnv);

// Registry texts of the groups for a test, written before the filter is made (the
// first filter of the process loads them) and put back after its release (which saves
// the groups). Declare it before the filter.
class GroupValues {
public:
    struct Value {
        const char *group, *name, *text;
    };
    explicit GroupValues(std::vector<Value> values)
    {
        for (const Value &v : values) {
            Saved s;
            s.group = v.group;
            s.name = v.name;
            HKEY key;
            std::string path = std::string(kRoot) + v.group;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                continue;
            char text[256] = {};
            DWORD size = sizeof text - 1;
            s.present = RegQueryValueExA(key, v.name, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size) ==
                        ERROR_SUCCESS;
            s.text = text;
            RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.text),
                           static_cast<DWORD>(std::strlen(v.text)));
            RegCloseKey(key);
            saved_.push_back(s);
        }
    }
    ~GroupValues()
    {
        for (const Saved &s : saved_) {
            HKEY key;
            std::string path = std::string(kRoot) + s.group;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
                continue;
            if (s.present)
                RegSetValueExA(key, s.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(s.text.c_str()),
                               static_cast<DWORD>(s.text.size()));
            else
                RegDeleteValueA(key, s.name.c_str());
            RegCloseKey(key);
        }
    }

private:
    struct Saved {
        std::string group, name, text;
        bool present = false;
    };
    std::vector<Saved> saved_;
};

std::string GuidName(const GUID &g)
{
    if (g == GUID_NULL)
        return "null";
    if (g == MEDIASUBTYPE_OskaAAC)
        return "aac";
    if (g == MEDIASUBTYPE_OskaH264)
        return "h264";
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(g.Data1));
    return text;
}

// What a pin offers: "-" when it refuses every type, else its types, each
// "video <w>x<h> <time per frame> <FOURCC>" or "audio <tag> <ch> <rate> <bits> <subtype>",
// separated by "; ".
std::string Offers(IBaseFilter *f, const char *name)
{
    wchar_t wname[16];
    std::swprintf(wname, 16, L"%hs", name);
    Ptr<IPin> pin;
    if (FAILED(f->FindPin(wname, pin.put())))
        return "no pin";
    Ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.put())))
        return "no enum";
    std::string out;
    AM_MEDIA_TYPE *t = nullptr;
    while (types->Next(1, &t, nullptr) == S_OK) {
        char text[128] = "?";
        if (t->formattype == FORMAT_VideoInfo && t->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto *vi = reinterpret_cast<const VIDEOINFOHEADER *>(t->pbFormat);
            DWORD cc = vi->bmiHeader.biCompression;
            std::snprintf(text, sizeof text, "video %ldx%ld %lld %c%c%c%c", static_cast<long>(vi->bmiHeader.biWidth),
                          static_cast<long>(vi->bmiHeader.biHeight), static_cast<long long>(vi->AvgTimePerFrame),
                          static_cast<char>(cc), static_cast<char>(cc >> 8), static_cast<char>(cc >> 16),
                          static_cast<char>(cc >> 24));
        } else if (t->formattype == FORMAT_WaveFormatEx && t->cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto *wf = reinterpret_cast<const WAVEFORMATEX *>(t->pbFormat);
            std::snprintf(text, sizeof text, "audio %u %u %lu %u %s", wf->wFormatTag, wf->nChannels,
                          static_cast<unsigned long>(wf->nSamplesPerSec), wf->wBitsPerSample,
                          GuidName(t->subtype).c_str());
        }
        // A pin takes what it offers.
        if (pin->QueryAccept(t) != S_OK)
            std::strcat(text, " (not accepted)");
        out += (out.empty() ? "" : "; ") + std::string(text);
        CoTaskMemFree(t->pbFormat);
        CoTaskMemFree(t);
    }
    return out.empty() ? "-" : out;
}

std::vector<std::string> AllOffers(IBaseFilter *f)
{
    std::vector<std::string> out;
    for (const char *name : kPinNames)
        out.push_back(Offers(f, name));
    return out;
}

// A filter with the record and the scripted client for its sessions.
HRESULT ScriptedFilter(testclient::ScriptedFactory *factory, IBaseFilter **out)
{
    Ptr<IBaseFilter> f;
    HRESULT hr = testgraph::CreateFilterFromModule(f.put());
    if (SUCCEEDED(hr))
        hr = LoadRecord(f.p, testgraph::Record(1, 0, 0));
    Ptr<oska::IOskaStreamSeam> seam;
    if (SUCCEEDED(hr))
        hr = f->QueryInterface(IID_IOskaStreamSeam, seam.pv());
    if (FAILED(hr))
        return hr;
    seam->SetClientFactory(factory);
    *out = f.p;
    f.p = nullptr;
    return S_OK;
}

HRESULT Rebuild(IBaseFilter *f)
{
    Ptr<oska::IOskaFrameSourceControl> control;
    HRESULT hr = f->QueryInterface(IID_IOskaFrameSourceControl, control.pv());
    return FAILED(hr) ? hr : control->RebuildFrameSource();
}

const char kH264Vga[] = "video 640x480 333333 h264; video 640x480 333333 h264";

}  // namespace

// "G.711 Mode" 1 for the whole table: the stream source describes its PCM as A-law.
TEST(FrameSource, PinsOfferTheRebuiltMediaList)
{
    struct Case {
        int source, format, h264Size, mjpegSize, rate, channels;
        std::vector<std::string> offers;  // h264, mjpeg, aac, pcm, mpeg4
    };
    const Case cases[] = {
        {2, 5, 2, 0, 0, 2, {kH264Vga, "-", "-", "audio 6 1 8000 8 null", "-"}},
        {2,
         6,
         1,
         7,
         6,
         2,
         {"video 1280x720 333333 h264; video 1280x720 333333 h264", "video 320x240 333333 MJPG",
          "audio 255 2 44100 16 aac", "-", "-"}},
        // USB audio: rate and channels from the tables, no subtype or tag
        {0, 5, 2, 0, 4, 2, {kH264Vga, "-", "-", "audio 0 2 16000 16 null", "-"}},
        {2, 7, 2, 0, 0, 2, {"-", "-", "-", "-", "video 640x480 333333 XVID"}},
        {0, 7, 2, 0, 0, 2, {"-", "-", "-", "-", "-"}},
        {2, 3, 2, 0, 0, 2, {"-", "-", "-", "-", "-"}},
        {2, 9, 2, 0, 0, 2, {"-", "-", "-", "-", "-"}},
    };
    GroupValues values({{"Stream", "G.711 Mode", "1"}, {"Main", "Source", "2"}, {"USB", "Format", "0"}});
    for (const Case &c : cases) {
        Ptr<IBaseFilter> f;
        ASSERT_EQ(testgraph::CreateFilterFromModule(f.put()), S_OK);
        // Built at construction, but no pin is enabled until a codec or a rebuild.
        EXPECT_EQ(AllOffers(f.p), std::vector<std::string>(5, "-"));
        Ptr<IOskaMainProp> main;
        Ptr<IOskaUSBProp> usb;
        ASSERT_EQ(f->QueryInterface(IID_IOskaMainProp, main.pv()), S_OK);
        ASSERT_EQ(f->QueryInterface(IID_IOskaUSBProp, usb.pv()), S_OK);
        ASSERT_EQ(main->SetSource(static_cast<unsigned>(c.source)), S_OK);
        ASSERT_EQ(usb->SetFormat(c.format), S_OK);
        ASSERT_EQ(usb->SetH264Size(c.h264Size), S_OK);
        ASSERT_EQ(usb->SetMJPEGSize(c.mjpegSize), S_OK);
        ASSERT_EQ(usb->SetAudio(0, c.rate, c.channels), S_OK);
        EXPECT_EQ(Rebuild(f.p), S_OK);
        EXPECT_EQ(AllOffers(f.p), c.offers) << "source " << c.source << " format " << c.format;
        // Put the USB group back before the release saves it.
        usb->SetFormat(0);
        usb->SetH264Size(2);
        usb->SetMJPEGSize(0);
        usb->SetAudio(0, 0, 2);
    }
}

TEST(FrameSource, RebuildWhileStreamingHappensAtStop)
{
    GroupValues values(
        {{"Main", "Source", "2"}, {"USB", "Format", "0"}, {"USB", "H264Size", "2"}, {"USB", "MJPEGSize", "7"}});
    testclient::Script endless{0, -1, 0};
    endless.pauseMs = 5;
    testclient::ScriptedFactory factory(endless);
    {
        Ptr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pv()),
                  S_OK);
        Ptr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, control.pv());
        Ptr<IBaseFilter> f;
        ASSERT_EQ(ScriptedFilter(&factory, f.put()), S_OK);
        ASSERT_EQ(Rebuild(f.p), S_OK);  // Format 0: the h264 pin at 640x480
        auto *sink = new testsink::RecordingSink;
        sink->NonDelegatingAddRef();
        ASSERT_EQ(graph->AddFilter(f.p, L"source"), S_OK);
        ASSERT_EQ(graph->AddFilter(static_cast<IBaseFilter *>(sink), L"sink"), S_OK);
        Ptr<IPin> out;
        ASSERT_EQ(f->FindPin(L"h264", out.put()), S_OK);
        ASSERT_EQ(graph->ConnectDirect(out.p, sink->InputPin(), nullptr), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(sink->WaitSamples(10, 20000));

        Ptr<IOskaUSBProp> usb;
        ASSERT_EQ(f->QueryInterface(IID_IOskaUSBProp, usb.pv()), S_OK);
        ASSERT_EQ(usb->SetFormat(1), S_OK);
        EXPECT_EQ(Rebuild(f.p), S_FALSE);
        // The session goes on with the pins as they were.
        size_t before = sink->Samples().size();
        EXPECT_TRUE(sink->WaitSamples(before + 10, 20000));
        EXPECT_EQ(Offers(f.p, "h264"), kH264Vga);
        EXPECT_EQ(Offers(f.p, "mjpeg"), "-");

        EXPECT_TRUE(SUCCEEDED(control->Stop()));
        EXPECT_EQ(factory.destroyed, factory.created);
        EXPECT_EQ(Offers(f.p, "h264"), "-");
        EXPECT_EQ(Offers(f.p, "mjpeg"), "video 320x240 333333 MJPG");
        // Stopped: at once.
        ASSERT_EQ(usb->SetFormat(0), S_OK);
        EXPECT_EQ(Rebuild(f.p), S_OK);
        EXPECT_EQ(Offers(f.p, "mjpeg"), "-");
        // A second session on the same filter after the rebuild.
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        before = sink->Samples().size();
        EXPECT_TRUE(sink->WaitSamples(before + 5, 20000));
        EXPECT_TRUE(SUCCEEDED(control->Stop()));
        static_cast<IBaseFilter *>(sink)->Release();
    }
    EXPECT_EQ(testsink::RecordingSink::live, 0);
}

TEST(FrameSource, UnconnectedPinsFramesAreReleasedDuringASession)
{
    // Frames for the h264 pin, which stays unconnected: the frame source takes them.
    GroupValues values({{"Main", "Source", "2"}, {"USB", "Format", "0"}});
    testclient::Script script{0, 40, 0};
    testclient::ScriptedFactory factory(script);
    Ptr<IBaseFilter> f;
    ASSERT_EQ(ScriptedFilter(&factory, f.put()), S_OK);
    ASSERT_EQ(Rebuild(f.p), S_OK);
    ASSERT_EQ(f->Pause(), S_OK);
    DWORD end = GetTickCount() + 20000;
    while (factory.popped < 40 && static_cast<LONG>(end - GetTickCount()) > 0)
        Sleep(10);
    EXPECT_EQ(factory.popped, 40);
    EXPECT_EQ(f->Stop(), S_OK);
    EXPECT_EQ(factory.destroyed, factory.created);
}

namespace {

// The value as wine's own "reg query" prints it.
std::string RegQuery(const char *group, const char *name)
{
    std::string cmd = std::string("reg query \"HKCU\\") + kRoot + group + "\" /v \"" + name + "\"";
    FILE *p = _popen(cmd.c_str(), "r");
    if (!p)
        return "<no reg>";
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char n[128], type[32], value[256] = {};
        if (std::sscanf(line, " %127s %31s %255s", n, type, value) >= 2 && std::strcmp(n, name) == 0 &&
            std::strcmp(type, "REG_SZ") == 0)
            out = value;
    }
    _pclose(p);
    return out;
}

}  // namespace

TEST(FrameSource, SessionWithTheDumpOnAdvancesTheSequence)
{
    struct Case {
        const char *enable, *mask, *seq, *after;
    };
    const Case cases[] = {
        {"1", "-2147483648", "99999", "0"},  // bit 31 only (the transport stream): no pin dumps
        {"1", "-2147483648", "41", "42"},
        {"1", "0", "99999", "99999"},
        {"0", "-2147483648", "7", "7"},
    };
    for (const Case &c : cases) {
        {
            GroupValues values({{"Main", "OutputEnable", c.enable},
                                {"Main", "OutputMask", c.mask},
                                {"Main", "OutputSeq", c.seq},
                                {"Main", "Source", "2"}});
            {
                testclient::ScriptedFactory factory({0, 3, 0});
                Ptr<IBaseFilter> f;
                ASSERT_EQ(ScriptedFilter(&factory, f.put()), S_OK);
                ASSERT_EQ(f->Pause(), S_OK);
                ASSERT_EQ(f->Stop(), S_OK);
            }
            // Released: the group is saved.
            EXPECT_EQ(RegQuery("Main", "OutputSeq"), c.after) << "mask " << c.mask << " seq " << c.seq;
        }
    }
}
