// The OSD property page as a real dialog: taken from the filter's page list, given
// a recording site, activated on a window of this host and driven by control id;
// the Osd group is read back with `reg query` once the filter is gone. Run by
// page_driver.py on an X server.
#include "page_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pagehost;

// Control ids of the OSD page's dialog.
enum {
    // Only the controls these tests drive or read are named. The numbers have to equal the ids in
    // the page's dialog template, because every helper finds its control with GetDlgItem.
    kKind = 2002,
    kSizeLabel = 2003,
    kPreview = 2004,
    kBandHeight = 2105,
    kBandY = 2106,
    kBandBg0 = 2107,
    kBandBg1 = 2108,
    kUseLogo = 2110,
    kUseDate = 2111,
    kUseText = 2112,
    kBandAlign = 2114,
    kToUavc = 2115,
    kFont = 2116,
    kLogoX = 2202,
    kLogoW = 2206,
    kLogoH = 2208,
    kLogoAlign = 2210,
    kLogoFile = 2212,
    kLogoLoad = 2213,
    kLogoApply = 2214,
    kDateAlign = 2307,
    kDateX = 2308,
    kDateFg1 = 2311,
    kTimeOn = 2317,
    kTextString = 2408,
    kTextFg1 = 2413,
    kTextBg0 = 2415,
    kTextSize = 2418,
    kFontFile = 2502,
    kFontLoad = 2503,
};
// Both values double as positions in the kKind combo: the tests pass them to Select and compare
// them with Selected.
enum { kH264 = 0, kMjpeg = 1 };

// The Osd group's first-run values, for both stream kinds.
const char *const kBlockDefaults[][2] = {
    {"OsdHeight", "40"},
    {"OsdY", "0"},
    {"OsdBG", "0"},
    {"OsdFlags", "-1073741817"},
    {"OsdFont", "0"},
    {"OsdLogo", "0"},
    {"OsdLogoFlags", "-1073741824"},
    {"OsdLogoX", "0"},
    {"OsdLogoY", "0"},
    {"OsdLogoWidth", "0"},
    {"OsdLogoHeight", "0"},
    {"OsdLogoPath", ""},
    {"OsdDateFlags", "-2147483645"},
    {"OsdDateX", "0"},
    {"OsdDateY", "0"},
    {"OsdDateFG", "14737632"},
    {"OsdDateBG", "0"},
    {"OsdTextFlags", "1073741825"},
    {"OsdTextX", "0"},
    {"OsdTextY", "0"},
    {"OsdTextFG", "14737632"},
    {"OsdTextBG", "0"},
};

// The group's values as `reg query` prints them.
std::map<std::string, std::string> RegQueryGroup(const char *group)
{
    // A separate process does the reading, so the result shows what reached the registry and not
    // what this process holds in memory. The map stays empty when the pipe cannot be made or
    // reg.exe does not start.
    std::map<std::string, std::string> values;
    // The TRUE makes both pipe ends inheritable, which the child needs for its output handle.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0))
        return values;
    // The child gets the write end only; the read end stays private to this process.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    char command[256];
    std::snprintf(command, sizeof command, "reg.exe query \"HKEY_CURRENT_USER\\%s\\%s\"", kRoot, group);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                                  &pi);
    // The parent's copy of the write end has to go before the read loop. While it stays open the
    // pipe never reports its end, and ReadFile would wait forever after reg.exe exits.
    CloseHandle(write);
    std::string out;
    if (started) {
        char chunk[4096];
        DWORD got = 0;
        // The pipe is drained before the wait on the process. In the other order a child with more
        // output than the pipe holds would block on its write while this side blocks on the child.
        while (ReadFile(read, chunk, sizeof chunk, &got, nullptr) && got > 0)
            out.append(chunk, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A value line reads as four spaces, the name, four spaces, REG_SZ, four spaces, the data.
        // Lines without that type mark, such as the key's own path, are skipped.
        size_t type = line.find("    REG_SZ");
        if (type == std::string::npos)
            continue;
        size_t name = line.find_first_not_of(' ');
        // Ten characters are the four spaces and the six letters of REG_SZ. The search after it
        // skips the separator; with empty data it finds nothing and the value is stored as an
        // empty string.
        size_t value = type + 10;
        value = line.find_first_not_of(' ', value);
        values[line.substr(name, type - name)] = value == std::string::npos ? "" : line.substr(value);
    }
    return values;
}

// A 24-bit picture of w x h pixels, light where (x + y) % 3 == 0.
std::vector<uint8_t> MakeBmp(int w, int h)
{
    // Rows of a BMP are padded to a multiple of four bytes. A width of 10 gives 30 bytes, rounded
    // up to 32; a width of 16 gives 48, which stays 48.
    int stride = (w * 3 + 3) & ~3;
    // The 54 bytes ahead of the pixels are the 14-byte file header and the 40-byte info header. A
    // 16 x 32 picture has 48 * 32 = 1536 pixel bytes and 1590 in all.
    uint32_t pixels = static_cast<uint32_t>(stride * h), size = 54 + pixels;
    std::vector<uint8_t> b(size, 0);
    // BMP fields are little-endian, so the low byte goes first whatever the host's own order.
    auto put16 = [&](size_t at, uint32_t v) {
        b[at] = v & 0xFF;
        b[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Fields not written here keep the zero from the vector's construction, among them the
    // compression field at 30, where zero means uncompressed pixels.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height means the rows are stored bottom-up, so y in the loop below counts from
    // the lower edge of the picture.
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixels);
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x + y) % 3 == 0)
                for (int c = 0; c < 3; ++c)
                    b[54 + static_cast<size_t>(y) * stride + x * 3 + c] = 0xFF;
    return b;
}

// Logo and font files in a folder of their own under the temporary folder.
class Fixtures {
public:
    Fixtures()
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA returns the folder with its trailing backslash, so the name is appended
        // directly. The process id keeps hosts running at the same time out of each other's
        // folder.
        dir_ = std::string(temp) + "osd-page-files-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
        std::vector<uint8_t> glyphs = MakeBmp(16, 32);  // 2 x 2 glyph cells
        Write("glyphs.bmp", glyphs);
        // The braces pick the vector's range constructor here, because iterators do not convert to
        // bytes. Thirty bytes end inside the info header.
        Write("short.bmp", {glyphs.begin(), glyphs.begin() + 30});     // the header cut
        // The header still promises 32 rows of 48 bytes, but only the first row follows it.
        Write("cut.bmp", {glyphs.begin(), glyphs.begin() + 54 + 48});  // pixels cut
        // The 16 x 32 picture above holds 2 x 2 cells, so a cell is 8 x 16 pixels, and 10 x 10
        // divides by neither side. It is still a valid picture and can serve as a logo.
        Write("odd.bmp", MakeBmp(10, 10));                             // no whole glyph cells
        Write("words.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
        Write("font.fnt", {1, 2, 3, 4, 5, 6, 7, 8});
        Write("empty.fnt", {});
        Write("plain", glyphs);  // no extension
    }
    ~Fixtures()
    {
        // RemoveDirectoryA only removes an empty folder, so the files recorded by Write are
        // deleted first.
        for (const std::string &f : files_)
            DeleteFileA(f.c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    std::string Path(const char *name) const { return dir_ + "\\" + name; }

private:
    void Write(const char *name, const std::vector<uint8_t> &bytes)
    {
        std::string path = Path(name);
        // The stream closes when Write returns, so the bytes are on disk before a page opens the
        // file, and no handle is left to hinder the deletion.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
    }
    std::string dir_;
    std::vector<std::string> files_;
};

// The base fixture's TearDown closes whatever page and filter a test leaves open. Tests that go
// through several cases call Close themselves, since Open overwrites the stored pointers.
class OsdPage : public PageTest {
protected:
    // Known values to open on; the groups keep their keys open for the life of the
    // process, so values are rewritten, never the keys.
    void SetUp() override
    {
        // The registry outlasts a test, so each one rewrites the values instead of relying on what
        // the test before it stored.
        SetRegText("Main", "Pages", "5");
        SetRegText("USB", "Format", "0");
        SetRegText("USB", "H264Size", "2");   // 640x480
        SetRegText("USB", "MJPEGSize", "7");  // 320x240
        SetRegText("Osd", "Flags", "0");
        // A value's name is the stream kind followed by the name in the table, for example
        // H264OsdHeight and MJPEGOsdHeight.
        for (const char *kind : {"H264", "MJPEG"})
            for (const auto &d : kBlockDefaults)
                SetRegText("Osd", (std::string(kind) + d[0]).c_str(), d[1]);
        // The defaults are the same for both kinds, so these differing texts let a test tell whose
        // values the page shows.
        SetRegText("Osd", "H264OsdTextStr", "H.264");
        SetRegText("Osd", "MJPEGOsdTextStr", "MJPEG");
        SetRegText("Osd", "FontPath", "");
    }
    void Open() { OpenPage(CLSID_VeltrixOsdPage); }
    void Add(int combo, const std::string &text)
    {
        // CB_ADDSTRING sends no notification to the dialog, so the page is not told of the new
        // entry at this point.
        SendMessageA(Item(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // The file browser behind `button`, answered with `path`.
    void Browse(int button, const std::string &path)
    {
        // The answerer's thread has to be running before the press, because Press does not return
        // while the modal browser is open. Its destructor joins the thread at the end of this
        // function, after at most about a minute if no dialog shows up.
        DialogAnswerer answer(GetCurrentThreadId(), path, false);
        Press(button);
        Pump();
    }
    // IsPageDirty answers S_OK or S_FALSE. Both are success codes, so the result is compared with
    // S_OK and not tested with SUCCEEDED.
    bool Dirty() { return page->IsPageDirty() == S_OK; }
};

TEST_F(OsdPage, OpensOnTheKindOfTheUsbFormatWithoutAChange)
{
    struct Case {
        const char *format;
        int kind;
        const char *label, *height, *text;
    };
    // Only format 1 opens on MJPEG here; 0 and 4 both open on H.264. The label joins the kind with
    // the frame size that SetUp stored for it.
    const Case cases[] = {
        {"0", kH264, "H264: 640x480", "40", "H.264"},
        {"1", kMjpeg, "MJPEG: 320x240", "25", "MJPEG"},
        {"4", kH264, "H264: 640x480", "40", "H.264"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SetRegText("USB", "Format", c.format);
        // The two kinds start with the same height of 40; 25 makes the shown height depend on the
        // kind as well.
        SetRegText("Osd", "MJPEGOsdHeight", "25");
        Open();
        EXPECT_STREQ(info.pszTitle, L"OSD");
        // The expected size is given in dialog units and converted through the open dialog, so it
        // follows the dialog's font and not a fixed pixel count.
        RECT dlu = {0, 0, 300, 256};
        MapDialogRect(dialog, &dlu);
        EXPECT_EQ(info.size.cx, dlu.right);
        EXPECT_EQ(info.size.cy, dlu.bottom);
        EXPECT_EQ(Selected(kKind), c.kind);
        EXPECT_EQ(Text(kSizeLabel), c.label);
        EXPECT_EQ(Text(kBandHeight), c.height);
        EXPECT_EQ(Text(kTextString), c.text);
        EXPECT_EQ(SelectedText(kBandAlign), "Bottom");
        EXPECT_EQ(SelectedText(kDateAlign), "Center");
        EXPECT_EQ(SendMessageA(Item(kFont), CB_GETCOUNT, 0, 0), 0);
        // Typing stops at the fields' sizes.
        EXPECT_EQ(SendMessageA(Item(kTextString), EM_GETLIMITTEXT, 0, 0), 31);
        EXPECT_EQ(SendMessageA(Item(kBandBg0), EM_GETLIMITTEXT, 0, 0), 3);
        EXPECT_EQ(SendMessageA(Item(kBandHeight), EM_GETLIMITTEXT, 0, 0), 6);
        // The logo's size is shown, never typed.
        EXPECT_TRUE(Enabled(kLogoX));
        EXPECT_FALSE(Enabled(kLogoW));
        EXPECT_FALSE(Enabled(kLogoH));
        // Filling the controls is no change.
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        EXPECT_TRUE(site.status.empty());
        // The preview area draws nothing.
        HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
        HBITMAP bits = CreateCompatibleBitmap(screen, 8, 8);
        HGDIOBJ old = SelectObject(mem, bits);
        RECT all = {0, 0, 8, 8};
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        FillRect(mem, &all, brush);
        DRAWITEMSTRUCT draw = {ODT_STATIC, kPreview, 0, ODA_DRAWENTIRE, 0, Item(kPreview), mem, all, 0};
        SendMessageW(dialog, WM_DRAWITEM, kPreview, reinterpret_cast<LPARAM>(&draw));
        EXPECT_EQ(GetPixel(mem, 4, 4), RGB(1, 2, 3));
        // The old bitmap goes back into the context first, because a bitmap cannot be deleted
        // while it is selected.
        SelectObject(mem, old);
        DeleteObject(brush);
        DeleteObject(bits);
        DeleteDC(mem);
        ReleaseDC(nullptr, screen);
        Close();
    }
}

TEST_F(OsdPage, BandStaysInsideTheFrame)
{
    struct Case {
        const char *name;
        const char *format, *h264Size, *startHeight;
        int edit;  // 0: nothing typed
        const char *typed;
        const char *height, *y;  // shown afterwards
        const char *prefix, *stored;
    };
    // When band and frame conflict, the edited field is limited to the frame and Y gives way to
    // the height. A height of 600 in 480 lines becomes 480 and Y drops from 20 to 0; a Y of 500
    // with height 40 becomes 480 - 40 = 440. Text that is no number stays visible but the stored
    // height remains 40, and a size outside the table sets no limit.
    const Case cases[] = {
        {"height above the H.264 frame", "0", "2", "40", kBandHeight, "600", "480", "0", "H264", "480"},
        {"Y below the H.264 frame", "0", "2", "40", kBandY, "500", "40", "440", "H264", "40"},
        {"height above the MJPEG frame", "1", "2", "40", kBandHeight, "300", "240", "0", "MJPEG", "240"},
        {"inside the frame", "0", "2", "40", kBandHeight, "100", "100", "20", "H264", "100"},
        {"not a number", "0", "2", "40", kBandHeight, "6x", "6x", "20", "H264", "40"},
        {"a size outside the table", "0", "11", "40", kBandHeight, "600", "600", "20", "H264", "600"},
        {"stored outside the frame", "0", "2", "600", 0, nullptr, "480", "0", "H264", "480"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetRegText("Osd", "H264OsdHeight", c.startHeight);
        SetRegText("Osd", "MJPEGOsdHeight", c.startHeight);
        SetRegText("USB", "Format", c.format);
        SetRegText("USB", "H264Size", c.h264Size);
        SetRegText("Osd", "H264OsdY", "20");
        SetRegText("Osd", "MJPEGOsdY", "20");
        Open();
        if (c.edit)
            Type(c.edit, c.typed);
        else
            Click(kToUavc);  // some change for Apply to store
        EXPECT_EQ(Text(kBandHeight), c.height);
        EXPECT_EQ(Text(kBandY), c.y);
        // Apply hands the values to the filter, and the filter writes them to the registry when
        // Close releases it. The registry checks therefore come after Close.
        ASSERT_EQ(page->Apply(), S_OK);
        Close();
        std::string p = c.prefix;
        EXPECT_EQ(RegText("Osd", (p + "OsdHeight").c_str()), c.stored);
        EXPECT_EQ(RegText("Osd", (p + "OsdY").c_str()), c.y);
    }
}

TEST_F(OsdPage, ColoursAreLimitedAndWrittenBack)
{
    SetRegText("Osd", "H264OsdBG", std::to_string(0x7F000010).c_str());  // byte 3 set
    SetRegText("Osd", "H264OsdTextBG", std::to_string(0x030201).c_str());
    struct Case {
        int edit;
        const char *typed, *shown;
        const char *value;
        int stored;
    };
    // Each edit holds one byte of a packed colour: the ids ending in 0 the lowest, those ending in
    // 1 the second. With 14737632, or 0xE0E0E0, in the registry, typing 128 (0x80) into the second
    // byte gives 0xE080E0. Numbers outside 0 to 255 are moved to the nearer end.
    const Case cases[] = {
        {kBandBg0, "300", "255", "H264OsdBG", 0x0000FF},  // byte 3 cleared too
        {kDateFg1, "-5", "0", "H264OsdDateFG", 0xE000E0},
        {kTextFg1, "128", "128", "H264OsdTextFG", 0xE080E0},
        {kTextBg0, "x7", "x7", "H264OsdTextBG", 0x030201},  // not a number: kept
    };
    Open();
    for (const Case &c : cases) {
        Type(c.edit, c.typed);
        EXPECT_EQ(Text(c.edit), c.shown) << c.edit;
    }
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    std::map<std::string, std::string> osd = RegQueryGroup("Osd");
    for (const Case &c : cases)
        EXPECT_EQ(osd[c.value], std::to_string(c.stored)) << c.value;
}

TEST_F(OsdPage, EachKindKeepsItsLogoListAndValues)
{
    SetRegText("Osd", "H264OsdLogoPath", "c:\\h1.bmp;c:\\h2.bmp");
    SetRegText("Osd", "MJPEGOsdLogoPath", "c:\\m1.bmp");
    Open();
    using List = std::vector<std::string>;
    EXPECT_EQ(Items(kLogoFile), (List{"c:\\h1.bmp", "c:\\h2.bmp"}));
    Add(kLogoFile, "c:\\h3.bmp");
    // The new entry is the third, at position 2. Selecting it is what moves it to the front when
    // the kind changes and the list is taken from the combo.
    SendMessageA(Item(kLogoFile), CB_SETCURSEL, 2, 0);
    Select(kKind, kMjpeg);
    EXPECT_EQ(Text(kSizeLabel), "MJPEG: 320x240");
    EXPECT_EQ(Text(kTextString), "MJPEG");
    EXPECT_EQ(Items(kLogoFile), (List{"c:\\m1.bmp"}));
    // This entry is added but not selected, so it keeps its place behind m1.bmp.
    Add(kLogoFile, "c:\\m2.bmp");
    Type(kBandHeight, "100");
    Type(kTextString, "motion");
    Select(kKind, kH264);
    // The list as it was left: the selected entry first.
    EXPECT_EQ(Items(kLogoFile), (List{"c:\\h3.bmp", "c:\\h1.bmp", "c:\\h2.bmp"}));
    EXPECT_EQ(Text(kBandHeight), "40");
    EXPECT_EQ(Text(kTextString), "H.264");
    Select(kKind, kMjpeg);
    EXPECT_EQ(Items(kLogoFile), (List{"c:\\m1.bmp", "c:\\m2.bmp"}));
    EXPECT_EQ(Text(kBandHeight), "100");
    // MJPEG is on display here, yet one Apply has to store both kinds, including the H.264 list
    // that was reordered earlier.
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    std::map<std::string, std::string> osd = RegQueryGroup("Osd");
    EXPECT_EQ(osd["H264OsdLogoPath"], "c:\\h3.bmp;c:\\h1.bmp;c:\\h2.bmp");
    EXPECT_EQ(osd["MJPEGOsdLogoPath"], "c:\\m1.bmp;c:\\m2.bmp");
    EXPECT_EQ(osd["MJPEGOsdHeight"], "100");
    EXPECT_EQ(osd["MJPEGOsdTextStr"], "motion");
    EXPECT_EQ(osd["H264OsdHeight"], "40");
    EXPECT_EQ(osd["H264OsdTextStr"], "H.264");
}

TEST_F(OsdPage, ApplyStoresFlagsAndBothKinds)
{
    Open();
    Click(kToUavc);
    Click(kUseLogo);  // off: the logo's controls go
    EXPECT_FALSE(Enabled(kLogoX));
    EXPECT_FALSE(Enabled(kLogoFile));
    EXPECT_TRUE(Enabled(kDateX));
    // Two clicks cancel out, so the date's bit must come back as it was. Only the logo's bit is
    // missing from the stored band flags.
    Click(kUseDate);
    Click(kUseDate);  // and back
    EXPECT_TRUE(Enabled(kDateX));
    EXPECT_FALSE(Enabled(kLogoW));
    Select(kBandAlign, 1);
    Select(kLogoAlign, 2);
    Click(kTimeOn);
    Click(kTextSize);
    Type(kLogoX, "12");
    Type(kDateX, "70000");  // not a 16-bit number: kept
    // Cut to the field (typing stops there).
    Type(kTextString, "a text longer than the thirty-one characters it may hold");
    // Changing the kind makes the page take over the H.264 fields before it shows the MJPEG ones.
    // The edits above must survive that and must not leak into the MJPEG values.
    Select(kKind, kMjpeg);
    Type(kDateX, "-8");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_FALSE(site.status.empty());
    EXPECT_TRUE(site.status.back() & PROPPAGESTATUS_DIRTY);
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    std::map<std::string, std::string> osd = RegQueryGroup("Osd");
    // An alignment sits in the top two bits of its flags and the switches in the low bits. The
    // band starts at 0xC0000007; alignment 1 turns the top bits from 11 to 01 and switching the
    // logo off clears bit 0, which leaves 0x40000006. Setting the text from code bypasses the
    // edit's typing limit, so the 31 characters stored show the page's own cut.
    const std::pair<const char *, std::string> expected[] = {
        {"Flags", "1"},
        {"H264OsdFlags", std::to_string(static_cast<int32_t>(0x40000006u))},
        {"H264OsdLogoFlags", std::to_string(static_cast<int32_t>(0x80000000u))},
        {"H264OsdDateFlags", std::to_string(static_cast<int32_t>(0x80000001u))},
        {"H264OsdTextFlags", std::to_string(0x40000000)},
        {"H264OsdLogoX", "12"},
        {"H264OsdDateX", "0"},
        {"H264OsdTextStr", "a text longer than the thirty-o"},
        {"MJPEGOsdDateX", "-8"},
        {"MJPEGOsdFlags", "-1073741817"},
        {"MJPEGOsdTextStr", "MJPEG"},
        {"FontPath", ""},
    };
    for (const auto &e : expected)
        EXPECT_EQ(osd[e.first], e.second) << e.first;
}

TEST_F(OsdPage, LogoFilesThatDoNotDecodeChangeNothing)
{
    Fixtures files;
    struct Case {
        const char *file;
        bool reads;
    };
    // A logo may have any size, so odd.bmp reads here although it fails as a font. No file named
    // missing.bmp is ever written.
    const Case cases[] = {
        {"glyphs.bmp", true}, {"odd.bmp", true},    {"short.bmp", false},
        {"cut.bmp", false},   {"words.bmp", false}, {"missing.bmp", false},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Apply clears the dirty state left by the file before, so what is seen after the press
        // belongs to this file alone.
        ASSERT_EQ(page->Apply(), S_OK);
        ASSERT_FALSE(Dirty());
        std::string path = files.Path(c.file);
        SendMessageA(Item(kLogoFile), CB_RESETCONTENT, 0, 0);
        Add(kLogoFile, path);
        SendMessageA(Item(kLogoFile), CB_SETCURSEL, 0, 0);
        // A file that reads reports exactly one status change to the site, and one that fails
        // reports none.
        size_t before = site.status.size();
        Press(kLogoApply);
        EXPECT_EQ(Dirty(), c.reads);
        EXPECT_EQ(site.status.size(), before + (c.reads ? 1 : 0));
        EXPECT_EQ(Items(kLogoFile), std::vector<std::string>{path});
        EXPECT_EQ(Text(kLogoW), "0");
    }
}

TEST_F(OsdPage, FontFilesAreReadOrLeaveEverythingAsItWas)
{
    Fixtures files;
    SetRegText("Osd", "FontPath", "c:\\fonts\\old.fnt");
    struct Case {
        const char *file;
        bool reads;
    };
    // The extension takes part in the decision: plain holds the same bytes as glyphs.bmp and is
    // refused, while font.fnt is taken with eight arbitrary bytes. The refused files come first,
    // so the list must stay at its single old entry until the last two.
    const Case cases[] = {
        {"short.bmp", false}, {"cut.bmp", false}, {"odd.bmp", false}, {"words.bmp", false},
        {"empty.fnt", false}, {"plain", false},   {"font.fnt", true}, {"glyphs.bmp", true},
    };
    Open();
    // The expected list grows along with the page's: a file that reads goes to the front. It ends
    // as glyphs.bmp, font.fnt, old.fnt.
    std::vector<std::string> list = {"c:\\fonts\\old.fnt"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(page->Apply(), S_OK);
        std::string path = files.Path(c.file);
        Browse(kFontLoad, path);
        EXPECT_EQ(Dirty(), c.reads);
        if (c.reads)
            list.insert(list.begin(), path);
        EXPECT_EQ(Items(kFontFile), list);
        EXPECT_EQ(SendMessageA(Item(kFont), CB_GETCOUNT, 0, 0), 0);
    }
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegQueryGroup("Osd")["FontPath"], list[0] + ";" + list[1] + ";" + list[2]);
}

TEST_F(OsdPage, JoinedListsStopBeforeAnEntryThatDoesNotFit)
{
    struct Case {
        const char *name;
        int combo;
        const char *value;
        std::vector<std::string> entries;  // the first is selected
        std::string stored;
    };
    const std::string a(127, 'a'), b(127, 'b'), d(100, 'd'), e(100, 'e'), f(100, 'f');
    // Two entries of 127 and a separator make exactly 255 and are kept; x would need two more. In
    // the second case d and e take 201 characters and f would bring that to 302, so joining stops
    // there. The short last path would still have fitted, but it is not tried.
    const Case cases[] = {
        {"exactly 255 characters", kLogoFile, "H264OsdLogoPath", {a, b, "x"}, a + ";" + b},
        {"a short entry after a long one", kFontFile, "FontPath", {d, e, f, "c:\\s.fnt"}, d + ";" + e},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        for (const std::string &entry : c.entries)
            Add(c.combo, entry);
        // Unlike Add, Select also sends CBN_SELCHANGE, so the page hears of a change before Apply.
        // Each case uses a value of its own that SetUp left empty, so the combo holds just these
        // entries.
        Select(c.combo, 0);
        ASSERT_EQ(page->Apply(), S_OK);
        Close();
        EXPECT_EQ(RegQueryGroup("Osd")[c.value], c.stored);
    }
}

TEST_F(OsdPage, LogoBrowserPutsTheFileFirstAndLeavesTheCurrentDirectory)
{
    Fixtures files;
    SetRegText("Osd", "H264OsdLogoPath", "c:\\old.bmp");
    char before[MAX_PATH] = {}, after[MAX_PATH] = {};
    // A file dialog can move the process's current directory to the folder it was used in, so the
    // directory is noted before the browser opens and compared afterwards.
    GetCurrentDirectoryA(sizeof before, before);
    Open();
    Browse(kLogoLoad, files.Path("glyphs.bmp"));
    EXPECT_EQ(Items(kLogoFile), (std::vector<std::string>{files.Path("glyphs.bmp"), "c:\\old.bmp"}));
    EXPECT_EQ(Selected(kLogoFile), 0);
    EXPECT_TRUE(Dirty());
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(after, before);
    // Applied after the dialog went (another tab of the frame): the list as it was left.
    ASSERT_EQ(page->Deactivate(), S_OK);
    // The controls are gone by now, so the stored list can only come from what the page kept when
    // it was deactivated. Close deactivates it once more and ignores the result.
    ASSERT_EQ(page->Apply(), S_OK);
    Close();
    EXPECT_EQ(RegText("Osd", "H264OsdLogoPath"), files.Path("glyphs.bmp") + ";c:\\old.bmp");
}

// The driver takes a picture of the page's screen rectangle while the host waits.
TEST_F(OsdPage, Screenshot)
{
    // Picture waits for a line on standard input once it has printed the rectangle, so the test is
    // skipped when no driver is there to answer.
    if (!HaveDriver())
        GTEST_SKIP() << "no driver to take the picture";
    SetRegText("Osd", "H264OsdLogoPath", "c:\\logo.bmp");
    Open();
    Picture("osd");
}

}  // namespace

// The host has a main of its own because COM must be set up on this thread before a test creates
// the filter or a page.
int main(int argc, char **argv) { return pagehost::RunAll(argc, argv); }
