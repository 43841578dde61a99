// The Main property page as a real dialog: created from the filter's page list by
// its registered class, given a recording site, activated on a window of this host
// and driven by control id; the result is read through the filter's interfaces and
// from the registry once the filter is gone. Run by page_driver.py on an X server.
#include "page_host.h"
#include "src_filter_interfaces.h"
#include "usb_device_nodes.h"

#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlobj.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace pagehost;

// Control ids of the Main page's dialog.
enum {
    kSource = 1002,
    kBuild = 1004,
    kOutputEnable = 1005,
    kOutH264 = 1007,
    kOutTs = 1011,
    kFormat = 1102,
    kH264Size = 1106,
    kH264Bitrate = 1109,
    kMjpegSize = 1113,
    kQuality = 1115,
    kQualityEdit = 1116,
    kHeader = 1119,
    kIcon = 1121,
    kAudioRate = 1123,
    kAinLevel = 1125,
    kOutputDir = 1207,
    kFileGroup = 1200,
};

// A filter and its Main page on a window of the host.
class MainPage : public PageTest {
protected:
    // The first-run values this host depends on. The groups keep their keys open
    // for the life of the process, so the values are rewritten, never the keys.
    void SetUp() override
    {
        const char *const values[][3] = {
            {"Main", "Source", "2"},        {"Main", "OutputEnable", "0"}, {"Main", "OutputMask", "0"},
            {"Main", "OutputDir", ""},      {"USB", "Format", "0"},        {"USB", "MJPEGQuality", "100"},
            {"USB", "H264Bitrate", "1000"}, {"USB", "AinLevel", "32"},     {"USB", "AppendHeader", "0"},
        };
        for (const auto &v : values)
            SetRegText(v[0], v[1], v[2]);
    }

    void Open() { OpenPage(CLSID_VeltrixMainPage); }
    void UseUsbSource()
    {
        Select(kSource, 0);
        ASSERT_EQ(SelectedText(kSource), "USB");
    }
    // Whether the pin offers a media type, which only an enabled pin does.
    static bool PinOffers(IBaseFilter *f, const wchar_t *name)
    {
        IPin *pin = nullptr;
        if (FAILED(f->FindPin(name, &pin)))
            return false;
        IEnumMediaTypes *e = nullptr;
        bool offers = false;
        if (SUCCEEDED(pin->EnumMediaTypes(&e))) {
            AM_MEDIA_TYPE *mt = nullptr;
            ULONG got = 0;
            offers = e->Next(1, &mt, &got) == S_OK && got == 1;
            if (offers) {
                if (mt->pbFormat)
                    CoTaskMemFree(mt->pbFormat);
                if (mt->pUnk)
                    mt->pUnk->Release();
                CoTaskMemFree(mt);
            }
            e->Release();
        }
        pin->Release();
        return offers;
    }
    // The colour the icon control shows inside its lens.
    COLORREF IconLens()
    {
        RedrawWindow(Item(kIcon), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
        Pump();
        HDC dc = GetDC(Item(kIcon));
        COLORREF c = GetPixel(dc, 6, 8);
        ReleaseDC(Item(kIcon), dc);
        return c;
    }
    void SendDeviceChange(WPARAM event, const wchar_t *name)
    {
        std::vector<BYTE> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 128 * sizeof(wchar_t));
        auto *dev = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W *>(buffer.data());
        dev->dbcc_size = static_cast<DWORD>(buffer.size());
        dev->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        wcsncpy(dev->dbcc_name, name, 127);
        SendMessageW(dialog, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(dev));
    }
};

TEST_F(MainPage, OpensOnTheDefaultsAlreadyChanged)
{
    Open();
    // The size of the dialog template, in this display's pixels.
    RECT dlu = {0, 0, 300, 236};
    MapDialogRect(dialog, &dlu);
    EXPECT_EQ(info.size.cx, dlu.right);
    EXPECT_EQ(info.size.cy, dlu.bottom);
    EXPECT_STREQ(info.pszTitle, L"Source");

    EXPECT_EQ(SelectedText(kSource), "Stream");
    EXPECT_NE(Text(kBuild).find(" @ "), std::string::npos) << Text(kBuild);
    for (int id : {kFormat, kH264Size, kMjpegSize, kAudioRate, kAinLevel})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(IsWindowVisible(Item(kIcon)));
    EXPECT_FALSE(IsWindowVisible(Item(kFileGroup)));
    for (int id = kOutH264; id <= kOutTs; ++id)
        EXPECT_FALSE(Enabled(id)) << id;
    // The edits filled on opening count as changes: Apply is offered at once.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_FALSE(site.status.empty());
    EXPECT_TRUE(site.status.back() & PROPPAGESTATUS_DIRTY);
}

TEST_F(MainPage, FormatsSetTheirControlsAndAudio)
{
    struct Case {
        int position;
        int format, audioType, header;
        bool h264, mjpeg, audio;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true, false, false},  // H264
        {1, 1, 0, 0, false, true, false},  // MJPEG
        {2, 2, 0, 1, true, true, false},   // H264 + MJPEG
        {4, 5, 1, 1, true, false, true},   // H264 + PCM
        {5, 6, 0, 1, true, true, true},    // H264 + MJPG + AAC
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        Open();
        UseUsbSource();
        Select(kFormat, c.position);
        EXPECT_EQ(Checked(kHeader), c.header != 0);
        EXPECT_EQ(Enabled(kH264Size), c.h264);
        EXPECT_EQ(Enabled(kMjpegSize), c.mjpeg);
        EXPECT_EQ(Enabled(kAudioRate), c.audio);
        ASSERT_EQ(page->Apply(), S_OK);
        IOskaUSBProp *usb = Query<IOskaUSBProp>(IID_IOskaUSBProp);
        ASSERT_TRUE(usb);
        int format = -1, type = -1, rate = -1, channels = -1;
        usb->GetFormat(&format);
        usb->GetAudio(&type, &rate, &channels);
        usb->Release();
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(type, c.audioType);
        Close();
        EXPECT_EQ(RegText("USB", "Format"), std::to_string(c.format));
        EXPECT_EQ(RegText("USB", "AppendHeader"), std::to_string(c.header));
        EXPECT_EQ(RegText("Main", "Source"), "0");
    }
}

TEST_F(MainPage, QualityEditFollowsThePresets)
{
    Open();
    UseUsbSource();
    Select(kFormat, 1);
    // The default 100 is "Best": the edit is locked.
    EXPECT_EQ(SelectedText(kQuality), "Best");
    EXPECT_FALSE(Enabled(kQualityEdit));
    Select(kQuality, 4);
    EXPECT_TRUE(Enabled(kQualityEdit));
    Type(kQualityEdit, "75");
    EXPECT_EQ(SelectedText(kQuality), "Custom");
    EXPECT_TRUE(Enabled(kQualityEdit));
    Type(kQualityEdit, "90");
    EXPECT_EQ(SelectedText(kQuality), "Good");
    EXPECT_FALSE(Enabled(kQualityEdit));
    Select(kQuality, 1);
    EXPECT_EQ(Text(kQualityEdit), "50");
    // Not numbers: the values stay.
    Type(kQualityEdit, "x5");
    Type(kH264Bitrate, "2500");
    Type(kH264Bitrate, "");
    Type(kH264Bitrate, "12k");
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("USB", "MJPEGQuality"), "50");
    EXPECT_EQ(RegText("USB", "H264Bitrate"), "2500");
}

TEST_F(MainPage, ApplyRebuildsTheConnectedFilter)
{
    Open();
    // A filter made after the page's own: only the page's filter changes.
    IBaseFilter *other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VeltrixPushSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void **>(&other)),
              S_OK);
    struct Step {
        int format;
        bool h264, mjpeg, aac, pcm;
    };
    const Step steps[] = {
        {4, true, false, false, true},   // H264 + PCM
        {1, false, true, false, false},  // MJPEG
        {5, true, true, true, false},    // H264 + MJPG + AAC
    };
    UseUsbSource();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.format);
        Select(kFormat, s.format);
        ASSERT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(PinOffers(filter, L"h264"), s.h264);
        EXPECT_EQ(PinOffers(filter, L"mjpeg"), s.mjpeg);
        EXPECT_EQ(PinOffers(filter, L"aac"), s.aac);
        EXPECT_EQ(PinOffers(filter, L"pcm"), s.pcm);
        EXPECT_FALSE(PinOffers(other, L"mjpeg"));
        EXPECT_FALSE(PinOffers(other, L"pcm"));
    }
    other->Release();
}

TEST_F(MainPage, LevelIsKeptAtTheEndOfADragWithoutChangingThePage)
{
    Open();
    UseUsbSource();
    Select(kFormat, 4);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    size_t before = site.status.size();
    HWND level = Item(kAinLevel);
    SendMessageW(level, TBM_SETPOS, TRUE, 40);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 40), reinterpret_cast<LPARAM>(level));
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(level));
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(site.status.size(), before);
    // Stored with the next Apply of a change.
    Click(kOutputEnable);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_TRUE(Enabled(kOutH264));
    Click(kOutTs);
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("USB", "AinLevel"), "40");
    EXPECT_EQ(RegText("Main", "OutputEnable"), "1");
    EXPECT_EQ(RegText("Main", "OutputMask"), std::to_string(static_cast<int>(0x80000000u)));
}

TEST_F(MainPage, OutputDirectoriesJoinSelectedFirstAndNeverCut)
{
    SetRegText("Main", "OutputDir", "c:\\one;c:\\two;c:\\three");
    Open();
    EXPECT_EQ(SelectedText(kOutputDir), "c:\\one");
    Select(kOutputDir, 2);
    // An entry that would not fit the stored list is left out whole.
    std::string longDir = "c:\\" + std::string(240, 'd');
    SendMessageA(Item(kOutputDir), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longDir.c_str()));
    SendMessageA(Item(kOutputDir), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c:\\four"));
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("Main", "OutputDir"), "c:\\three;c:\\one;c:\\two");

    // No entry selected: the list in its order.
    Open();
    SendMessageW(Item(kOutputDir), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("Main", "OutputDir"), "c:\\three;c:\\one;c:\\two");

    // Applied after the page's dialog went (another tab of the frame): the list as
    // it was left.
    Open();
    Select(kOutputDir, 1);
    ASSERT_EQ(page->Deactivate(), S_OK);
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("Main", "OutputDir"), "c:\\one;c:\\three;c:\\two");
}

TEST_F(MainPage, IconFollowsTheCameraAndItsNotifications)
{
    testusb::RemoveLeftoverNodes();
    const COLORREF present = RGB(0, 160, 0), absent = RGB(192, 192, 192);
    SetRegText("Main", "Source", "0");
    {
        testusb::DeviceNodes nodes;
        ASSERT_TRUE(nodes.Add("0001", "page1"));
        Open();
        EXPECT_TRUE(IsWindowVisible(Item(kIcon)));
        EXPECT_EQ(IconLens(), present);
        Close();
    }
    Open();
    EXPECT_EQ(IconLens(), absent);
    struct Step {
        WPARAM event;
        const wchar_t *name;
        COLORREF lens;
    };
    const wchar_t *camera = L"\\\\?\\USB#Vid_4255&Pid_0001#5&1&0#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const Step steps[] = {
        {DBT_DEVICEARRIVAL, camera, present},
        {DBT_DEVICEREMOVECOMPLETE, camera, absent},
        {DBT_DEVICEARRIVAL, L"\\\\?\\USB#Vid_4255&Pid_0002#5&1&0#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", absent},
        {DBT_DEVICEARRIVAL, L"\\\\?\\usb#vid_4255&pid_0001#5&1&0#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", absent},
        {DBT_DEVICEARRIVAL, camera, present},
        {0x8003, camera, present},  // another event keeps the state
    };
    for (const Step &s : steps) {
        SendDeviceChange(s.event, s.name);
        EXPECT_EQ(IconLens(), s.lens) << std::hex << s.event;
    }
    // Away from the USB source the icon is hidden.
    Select(kSource, 1);
    EXPECT_FALSE(IsWindowVisible(Item(kIcon)));
}

TEST_F(MainPage, BrowsersFillTheirListsAndLeaveTheCurrentDirectory)
{
    char before[MAX_PATH] = {}, after[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof before, before);
    char folder[MAX_PATH], file[MAX_PATH];
    GetWindowsDirectoryA(folder, sizeof folder);
    std::snprintf(file, sizeof file, "%s\\win.ini", folder);
    struct Case {
        int button, list;
        const char *path;
    };
    const Case cases[] = {{1208, kOutputDir, folder}, {1203, 1202, file}};
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        {
            DialogAnswerer answer(GetCurrentThreadId(), c.path, c.button == 1208);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(Item(c.button)));
            Pump();
            // The answerer is joined here.
        }
        EXPECT_EQ(lstrcmpiA(SelectedText(c.list).c_str(), c.path), 0) << SelectedText(c.list);
        EXPECT_EQ(SendMessageW(Item(c.list), CB_GETCURSEL, 0, 0), 0);
    }
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(after, before);
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(lstrcmpiA(RegText("Main", "OutputDir").c_str(), folder), 0) << RegText("Main", "OutputDir");
    EXPECT_EQ(lstrcmpiA(RegText("File", "FileName").c_str(), file), 0) << RegText("File", "FileName");
}

// The driver takes a picture of the page's screen rectangle while the host waits.
TEST_F(MainPage, Screenshot)
{
    if (!HaveDriver())
        GTEST_SKIP() << "no driver to take the picture";
    Open();
    UseUsbSource();
    Select(kFormat, 5);
    Picture("main");
}

}  // namespace

int main(int argc, char **argv) { return pagehost::RunAll(argc, argv); }
