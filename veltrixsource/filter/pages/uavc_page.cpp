#include "uavc_page.h"

#include "hex_digit.h"
#include "res/page_resources.h"

#include <richedit.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace oska {

namespace {

enum { kTypeSet = 1, kTypeGet = 2, kTypeBoth = kTypeSet | kTypeGet };

struct UavcCommand {
    const char *name;
    unsigned char code;
    unsigned types;
};
const UavcCommand kCommands[] = {
    {"BOOT_DSP", 0x06, kTypeSet},         {"START_ENCODE", 0x07, kTypeSet},   {"STOP_ENCODE", 0x08, kTypeSet},
    {"SET_ENCODE_TIME", 0x0A, kTypeBoth}, {"ENCODE_FORMAT", 0x0B, kTypeBoth}, {"H264_BITRATE", 0x10, kTypeBoth},
    {"SET_ENCODE_SIZE", 0x15, kTypeBoth}, {"VOUT_SIZE", 0x19, kTypeBoth},     {"CALIBRATE_DEVICE", 0x40, kTypeBoth},
};
constexpr int kCommandCount = sizeof kCommands / sizeof kCommands[0];
// By the type's bit: item data 1 "SET", 2 "GET".
const char *const kTypeTexts[] = {"SET", "GET"};

constexpr size_t kMaxParameterBytes = 256;
constexpr size_t kMaxShownBytes = 340;

// Each byte as two upper-case digits and a space.
std::string HexText(const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count && i < kMaxShownBytes; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        text += ' ';
    }
    return text;
}

// Hexadecimal digits of either case pair into bytes, high digit first; spaces are
// skipped anywhere, any other character ends the text, and a last single digit is
// not counted. Answers the number of bytes, at most `capacity`.
size_t ParseHexBytes(const char *text, unsigned char *out, size_t capacity)
{
    size_t count = 0;
    int high = -1;
    for (const char *p = text ? text : ""; *p && count < capacity; ++p) {
        if (*p == ' ')
            continue;
        int digit = HexDigit(*p);
        if (digit < 0)
            break;
        if (high < 0) {
            high = digit;
        } else {
            out[count++] = static_cast<unsigned char>(high << 4 | digit);
            high = -1;
        }
    }
    return count;
}

// The output of one Send: "Cmd: .., Type: ..., Size: n => ", then the bytes,
// sixteen to a line.
std::string DescribeFrame(unsigned char command, int type, const unsigned char *bytes, size_t count)
{
    char piece[80];
    std::snprintf(piece, sizeof piece, "Cmd: %02x, Type: %s, Size: %d => ", command, type == kTypeSet ? "SET" : "GET",
                  static_cast<int>(count));
    std::string text = piece;
    text += "\r\n";
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
        text += piece;
        if ((i + 1) % 16 == 0)
            text += "\r\n";
    }
    text += "\r\n";
    return text;
}

}  // namespace

dsb::CUnknown *COskaUavcPage::CreateInstance(IUnknown *outer, HRESULT *hr)
{
    auto *page = new (std::nothrow) COskaUavcPage(outer);
    if (hr)
        *hr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

COskaUavcPage::COskaUavcPage(IUnknown *outer) : COskaPage(outer, kUavcPage) {}

HRESULT COskaUavcPage::OnConnect(IUnknown *object)
{
    HRESULT hr = COskaPage::OnConnect(object);
    if (FAILED(hr))
        return hr;
    command_ = 0;
    type_ = kTypeSet;
    return S_OK;
}

HRESULT COskaUavcPage::OnActivate()
{
    COskaPage::OnActivate();
    const char *names[kCommandCount];
    for (int i = 0; i < kCommandCount; ++i)
        names[i] = kCommands[i].name;
    FillCombo(IDC_UAVC_COMMAND, names, kCommandCount, command_);
    ShowCommandByte();
    ApplyAllState();
    // The output keeps growing while the page is open: beyond the rich edit's
    // default 32K characters new lines would be dropped without a word.
    SendDlgItemMessageA(Window(), IDC_UAVC_OUTPUT, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    return S_OK;
}

INT_PTR COskaUavcPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Dispatched as on every page, but no message counts as handled here.
    COskaPage::OnReceiveMessage(hwnd, msg, wp, lp);
    return FALSE;
}

INT_PTR COskaUavcPage::OnCommand(WPARAM wp, LPARAM)
{
    int id = LOWORD(wp), code = HIWORD(wp);
    switch (id) {
    case IDC_UAVC_COMMAND:
        if (code != CBN_SELCHANGE)
            return 0;
        {
            int at = static_cast<int>(SendDlgItemMessageA(Window(), id, CB_GETCURSEL, 0, 0));
            if (at < 0 || at >= kCommandCount)
                return 0;
            command_ = at;
        }
        FillTypes(kCommands[command_].types);
        ShowCommandByte();
        return TRUE;
    case IDC_UAVC_ALL:
        if (code != BN_CLICKED)
            return 0;
        ApplyAllState();
        return TRUE;
    case IDC_UAVC_TYPE:
        if (code != CBN_SELCHANGE)
            return 0;
        {
            LRESULT at = SendDlgItemMessageA(Window(), id, CB_GETCURSEL, 0, 0);
            if (at == CB_ERR)
                return 0;
            type_ = static_cast<int>(SendDlgItemMessageA(Window(), id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        }
        return TRUE;
    case IDC_UAVC_SEND:
        if (code != BN_CLICKED)
            return 0;
        Send();
        return TRUE;
    case IDC_UAVC_CLEAR:
        if (code != BN_CLICKED)
            return 0;
        SetDlgItemTextA(Window(), IDC_UAVC_OUTPUT, "");
        return TRUE;
    default: return 0;
    }
}

void COskaUavcPage::ShowCommandByte()
{
    SetDlgItemTextA(Window(), IDC_UAVC_BYTE, HexText(&kCommands[command_].code, 1).c_str());
}

void COskaUavcPage::ApplyAllState()
{
    bool all = GetCheck(IDC_UAVC_ALL);
    EnableRange(IDC_UAVC_COMMAND, IDC_UAVC_COMMAND, !all);
    EnableRange(IDC_UAVC_BYTE, IDC_UAVC_BYTE, all);
    FillTypes(all ? static_cast<unsigned>(kTypeBoth) : kCommands[command_].types);
}

void COskaUavcPage::FillTypes(unsigned allowed)
{
    FillComboMasked(IDC_UAVC_TYPE, kTypeTexts, 2, allowed, kTypeSet);
    // The type Send uses is the one the combo shows: a refill that drops GET, or
    // that puts SET first, must not leave an earlier choice behind.
    LRESULT at = SendDlgItemMessageA(Window(), IDC_UAVC_TYPE, CB_GETCURSEL, 0, 0);
    if (at != CB_ERR)
        type_ = static_cast<int>(
            SendDlgItemMessageA(Window(), IDC_UAVC_TYPE, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void COskaUavcPage::Send()
{
    unsigned char bytes[kMaxParameterBytes];
    size_t count = 0;
    if (type_ == kTypeSet) {
        HWND edit = GetDlgItem(Window(), IDC_UAVC_PARAMS);
        std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(edit)) + 1, '\0');
        GetWindowTextA(edit, text.data(), static_cast<int>(text.size()));
        count = ParseHexBytes(text.data(), bytes, sizeof bytes);
    }
    AppendOutput(DescribeFrame(kCommands[command_].code, type_, bytes, count).c_str());
}

void COskaUavcPage::AppendOutput(const char *text)
{
    HWND out = GetDlgItem(Window(), IDC_UAVC_OUTPUT);
    // Past the end is the end: the rich edit counts a line break as one character.
    int end = GetWindowTextLengthA(out);
    SendMessageA(out, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageA(out, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageA(out, EM_SCROLLCARET, 0, 0);
}

}  // namespace oska
