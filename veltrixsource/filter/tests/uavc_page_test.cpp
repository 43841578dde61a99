// The UAVC property page as a real dialog on an X server: commands and their types,
// "All", the frames Send prints into the rich edit, parameter parsing and Clear.
#include "guids.h"
#include "page_host.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum {
    kParams = 3000,
    kCommand = 3003,
    kSend = 3004,
    kOutput = 3007,
    kClear = 3008,
    kByte = 3009,
    kAll = 3010,
    kScript = 3011,
    kType = 3013,
    kRun = 3015,
};
enum { kBootDsp = 0, kH264Bitrate = 5 };
using Names = std::vector<std::string>;

class UavcPage : public pagehost::PageTest {
protected:
    // Main and UAVC offered.
    void SetUp() override { pagehost::SetRegText("Main", "Pages", "3"); }
    void Open() { OpenPage(CLSID_VeltrixUavcPage); }

    // The output as the user sees it, line breaks as "\r\n".
    std::string Output()
    {
        GETTEXTLENGTHEX len = {GTL_USECRLF | GTL_PRECISE | GTL_NUMCHARS, CP_ACP};
        LRESULT n = SendMessageA(Item(kOutput), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&len), 0);
        std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        GETTEXTEX get = {static_cast<DWORD>(text.size()), GT_USECRLF, CP_ACP, nullptr, nullptr};
        LRESULT got = SendMessageA(Item(kOutput), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                   reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(got > 0 ? got : 0));
        return text;
    }
    // Chooses the type by its text in the type combo.
    void ChooseType(const char *text)
    {
        LRESULT at = SendMessageA(Item(kType), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(text));
        ASSERT_NE(at, CB_ERR) << text << " is not offered";
        Select(kType, static_cast<int>(at));
    }
    std::string SendAndRead(const char *params)
    {
        Press(kClear);
        Type(kParams, params);
        Press(kSend);
        return Output();
    }
};

// The expected frame lines: the header, then the bytes sixteen to a line.
std::string Frame(const char *header, const std::vector<int> &bytes)
{
    std::string text = std::string(header) + "\r\n";
    char piece[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
        text += piece;
        if ((i + 1) % 16 == 0)
            text += "\r\n";
    }
    return text + "\r\n";
}

TEST_F(UavcPage, OpensOnTheFirstCommandWithTheSystemsRichEdit)
{
    Open();
    RECT dlu = {0, 0, 300, 204};
    MapDialogRect(dialog, &dlu);
    EXPECT_EQ(info.size.cx, dlu.right);
    EXPECT_EQ(info.size.cy, dlu.bottom);
    EXPECT_STREQ(info.pszTitle, L"UAVC");

    char cls[32] = {};
    GetClassNameA(Item(kOutput), cls, sizeof cls);
    EXPECT_STREQ(cls, "RichEdit20A");
    // The rich edit's library came from the system directory.
    char system[MAX_PATH], loaded[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    HMODULE riched = GetModuleHandleA("riched32.dll");
    ASSERT_TRUE(riched);
    GetModuleFileNameA(riched, loaded, sizeof loaded);
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, loaded, lstrlenA(system), system, -1), CSTR_EQUAL)
        << loaded;

    EXPECT_EQ(Items(kCommand), (Names{"BOOT_DSP", "START_ENCODE", "STOP_ENCODE", "SET_ENCODE_TIME", "ENCODE_FORMAT",
                                      "H264_BITRATE", "SET_ENCODE_SIZE", "VOUT_SIZE", "CALIBRATE_DEVICE"}));
    EXPECT_EQ(SelectedText(kCommand), "BOOT_DSP");
    EXPECT_EQ(Text(kByte), "06 ");
    EXPECT_FALSE(Enabled(kByte));
    EXPECT_EQ(Items(kType), Names{"SET"});
    EXPECT_EQ(Output(), "");
    // A console: nothing to apply.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
}

TEST_F(UavcPage, CommandsShowTheirByteAndOfferTheirTypes)
{
    struct Case {
        int position;
        const char *byte;
        Names types;
    };
    const Case cases[] = {
        {0, "06 ", {"SET"}},        {1, "07 ", {"SET"}},        {2, "08 ", {"SET"}},
        {3, "0A ", {"SET", "GET"}}, {4, "0B ", {"SET", "GET"}}, {5, "10 ", {"SET", "GET"}},
        {6, "15 ", {"SET", "GET"}}, {7, "19 ", {"SET", "GET"}}, {8, "40 ", {"SET", "GET"}},
    };
    Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        Select(kCommand, c.position);
        EXPECT_EQ(Text(kByte), c.byte);
        EXPECT_EQ(Items(kType), c.types);
        EXPECT_EQ(SelectedText(kType), "SET");
    }
}

TEST_F(UavcPage, AllOffersBothTypesAndKeepsTheLastCommandsByte)
{
    Open();
    Select(kCommand, kH264Bitrate);
    Select(kCommand, kBootDsp);
    Click(kAll);
    EXPECT_FALSE(Enabled(kCommand));
    EXPECT_TRUE(Enabled(kByte));
    EXPECT_EQ(Items(kType), (Names{"SET", "GET"}));
    EXPECT_EQ(SelectedText(kType), "SET");
    EXPECT_EQ(Text(kByte), "06 ");
    ChooseType("GET");
    EXPECT_EQ(SendAndRead("01 02"), Frame("Cmd: 06, Type: GET, Size: 0 => ", {}));

    // Back to the command's own types: Send uses the SET the combo shows again.
    Click(kAll);
    EXPECT_TRUE(Enabled(kCommand));
    EXPECT_FALSE(Enabled(kByte));
    EXPECT_EQ(Items(kType), Names{"SET"});
    EXPECT_EQ(SendAndRead("01 02"), Frame("Cmd: 06, Type: SET, Size: 2 => ", {1, 2}));

    // GET chosen, then "All": the combo selects SET, and so does Send.
    Select(kCommand, kH264Bitrate);
    ChooseType("GET");
    Click(kAll);
    EXPECT_EQ(SelectedText(kType), "SET");
    EXPECT_EQ(SendAndRead("ab"), Frame("Cmd: 10, Type: SET, Size: 1 => ", {0xab}));
}

TEST_F(UavcPage, SendPrintsTheFrame)
{
    std::vector<int> seventeen, all;
    for (int i = 0; i < 17; ++i)
        seventeen.push_back(0xe0 + i % 16);
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += "0123456789abcdef"[(i >> 4) & 15];
        longText += "0123456789ABCDEF"[i & 15];
        if (i % 3 == 0)
            longText += ' ';
        if (i < 256)
            all.push_back(i & 0xff);
    }
    struct Case {
        const char *type;
        std::string params;
        std::string expected;
    };
    const Case cases[] = {
        {"SET", "01 f4", "Cmd: 10, Type: SET, Size: 2 => \r\n01 f4 \r\n"},
        {"GET", "01 f4", "Cmd: 10, Type: GET, Size: 0 => \r\n\r\n"},
        // Mixed case and spaces anywhere, even inside a pair.
        {"SET", " 0A bC  d e", Frame("Cmd: 10, Type: SET, Size: 3 => ", {0x0a, 0xbc, 0xde})},
        // The first other character ends the text.
        {"SET", "0g", Frame("Cmd: 10, Type: SET, Size: 0 => ", {})},
        {"SET", "12 34 x 56", Frame("Cmd: 10, Type: SET, Size: 2 => ", {0x12, 0x34})},
        {"SET", "12,34", Frame("Cmd: 10, Type: SET, Size: 1 => ", {0x12})},
        // A last single digit is not counted.
        {"SET", "12 3", Frame("Cmd: 10, Type: SET, Size: 1 => ", {0x12})},
        {"SET", "", Frame("Cmd: 10, Type: SET, Size: 0 => ", {})},
        // A line break after every 16th byte.
        {"SET", "e0e1e2e3e4e5e6e7e8e9eaebecedeeef e0", Frame("Cmd: 10, Type: SET, Size: 17 => ", seventeen)},
        // At most 256 bytes.
        {"SET", longText, Frame("Cmd: 10, Type: SET, Size: 256 => ", all)},
    };
    Open();
    Select(kCommand, kH264Bitrate);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        ChooseType(c.type);
        EXPECT_EQ(SendAndRead(c.params.c_str()), c.expected);
    }
}

TEST_F(UavcPage, OutputGrowsAtTheEndUntilCleared)
{
    Open();
    Select(kCommand, kH264Bitrate);
    Type(kParams, "01");
    Press(kSend);
    // The caret somewhere in the middle: the next frame still goes to the end.
    SendMessageA(Item(kOutput), EM_SETSEL, 3, 3);
    ChooseType("GET");
    Press(kSend);
    EXPECT_EQ(Output(), Frame("Cmd: 10, Type: SET, Size: 1 => ", {1}) + Frame("Cmd: 10, Type: GET, Size: 0 => ", {}));
    // The script line and Run do nothing.
    Type(kScript, "anything");
    Press(kRun);
    EXPECT_EQ(Output(), Frame("Cmd: 10, Type: SET, Size: 1 => ", {1}) + Frame("Cmd: 10, Type: GET, Size: 0 => ", {}));
    Press(kClear);
    EXPECT_EQ(Output(), "");
    Press(kSend);
    EXPECT_EQ(Output(), Frame("Cmd: 10, Type: GET, Size: 0 => ", {}));
    // More than the rich edit keeps by default: nothing is dropped.
    Press(kClear);
    ChooseType("SET");
    std::string params(512, 'f');
    Type(kParams, params.c_str());
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        Press(kSend);
        expected += Frame("Cmd: 10, Type: SET, Size: 256 => ", std::vector<int>(256, 0xff));
    }
    ASSERT_GT(expected.size(), 32768u);
    EXPECT_EQ(Output(), expected);
}

TEST_F(UavcPage, HandlerDispatchesButAnswersNotHandled)
{
    Open();
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc(dialog, WM_COMMAND, MAKEWPARAM(kSend, BN_CLICKED), reinterpret_cast<LPARAM>(Item(kSend))), FALSE);
    EXPECT_EQ(Output(), Frame("Cmd: 06, Type: SET, Size: 0 => ", {}));
    EXPECT_EQ(proc(dialog, WM_COMMAND, MAKEWPARAM(kClear, BN_CLICKED), reinterpret_cast<LPARAM>(Item(kClear))), FALSE);
    EXPECT_EQ(Output(), "");
}

TEST_F(UavcPage, Screenshot)
{
    if (!pagehost::HaveDriver())
        GTEST_SKIP() << "no driver to take the picture";
    Open();
    Select(kCommand, kH264Bitrate);
    Type(kParams, "01 f4");
    Press(kSend);
    ChooseType("GET");
    Press(kSend);
    Picture("uavc");
}

}  // namespace

int main(int argc, char **argv) { return pagehost::RunAll(argc, argv); }
