// Shows the filter's property frame with every page it offers: the Main group's
// "Pages" is set so that all are listed, the frame comes up through
// OleCreatePropertyFrame, and a helper thread walks the tabs. After each page is
// shown it prints "SHOT <name> x y w h" (the frame's rectangle on the screen) and waits for
// a line on stdin while the picture is taken; at the end it presses Cancel, or OK
// with --ok. A page whose class cannot be created is reported and left out.
// Meant for a private wine prefix: the filter stores the "Pages" value it was given.
//
// usage: property_frame.exe [--ok]
#include "guids.h"

#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>
#include <prsht.h>
#include <strmif.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t kCaption[] = L"Veltrix Push Source";
constexpr DWORD kLimitMs = 120000;  // for the frame or a page to show: far above a loaded machine's need

struct Walk {
    DWORD thread = 0;
    std::vector<std::wstring> titles;
    bool pressOk = false;
    std::atomic<bool> frameDone{false};
    bool ok = false;
    HWND sheet = nullptr;
};

BOOL CALLBACK FindSheet(HWND w, LPARAM data)
{
    auto *walk = reinterpret_cast<Walk *>(data);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w))
        return TRUE;
    DWORD_PTR tab = 0;
    if (!SendMessageTimeoutW(w, PSM_GETTABCONTROL, 0, 0, SMTO_NORMAL, 5000, &tab) || !tab)
        return TRUE;
    walk->sheet = w;
    return FALSE;
}

// Waits for `ready` to hold, giving up at the limit or when the frame has gone.
template <class F>
bool WaitFor(Walk &walk, F ready)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kLimitMs) {
        if (ready())
            return true;
        if (walk.frameDone)
            return false;
        Sleep(20);
    }
    return false;
}

std::string FileName(const std::wstring &title)
{
    std::string name;
    for (wchar_t c : title)
        name += std::iswalnum(c) && c < 128 ? static_cast<char>(std::towlower(c)) : '-';
    return name.empty() ? "page" : name;
}

void WalkTabs(Walk &walk)
{
    if (!WaitFor(walk, [&] {
            EnumThreadWindows(walk.thread, FindSheet, reinterpret_cast<LPARAM>(&walk));
            return walk.sheet != nullptr;
        })) {
        std::printf("the property frame did not come up\n");
        return;
    }
    HWND sheet = walk.sheet;
    DWORD_PTR tab = 0;
    SendMessageTimeoutW(sheet, PSM_GETTABCONTROL, 0, 0, SMTO_NORMAL, kLimitMs, &tab);
    int tabs = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(tab), TCM_GETITEMCOUNT, 0, 0));
    if (tabs != static_cast<int>(walk.titles.size())) {
        std::printf("the frame has %d tabs for %zu pages\n", tabs, walk.titles.size());
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return;
    }
    bool all = true;
    HWND previous = nullptr;
    for (int i = 0; i < tabs; ++i) {
        // Posted: the frame's own thread changes the page while this one watches.
        PostMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
        HWND shown = nullptr;
        bool up = WaitFor(walk, [&] {
            DWORD_PTR page = 0, sel = 0;
            if (!SendMessageTimeoutW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_NORMAL, 5000, &page) ||
                !SendMessageTimeoutW(reinterpret_cast<HWND>(tab), TCM_GETCURSEL, 0, 0, SMTO_NORMAL, 5000, &sel))
                return false;
            shown = reinterpret_cast<HWND>(page);
            return shown && (i == 0 || shown != previous) && static_cast<int>(sel) == i && IsWindowVisible(shown);
        });
        if (!up) {
            std::printf("the %ls page did not show\n", walk.titles[i].c_str());
            all = false;
            break;
        }
        previous = shown;
        // Painted before the picture: the frame's thread answers the paint, and then
        // a message of its own once everything before it is done.
        RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        DWORD_PTR unused;
        SendMessageTimeoutW(sheet, WM_NULL, 0, 0, SMTO_NORMAL, kLimitMs, &unused);
        // The frame's client area: its caption is the window manager's, if any.
        RECT r;
        GetClientRect(sheet, &r);
        POINT at = {0, 0};
        ClientToScreen(sheet, &at);
        std::printf("SHOT %s %ld %ld %ld %ld\n", FileName(walk.titles[i]).c_str(), at.x, at.y, r.right, r.bottom);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) {
            all = false;
            break;
        }
    }
    PostMessageW(sheet, PSM_PRESSBUTTON, all && walk.pressOk ? PSBTN_OK : PSBTN_CANCEL, 0);
    walk.ok = all;
}

bool OfferEveryPage()
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltrix\\VeltrixSource\\Main", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const char pages[] = "7";
    LONG rc = RegSetValueExA(key, "Pages", 0, REG_SZ, reinterpret_cast<const BYTE *>(pages), sizeof pages);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

int Run(bool pressOk)
{
    if (!OfferEveryPage()) {
        std::printf("cannot set the Main group's Pages\n");
        return 1;
    }
    IBaseFilter *filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VeltrixPushSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(&filter));
    if (FAILED(hr)) {
        std::printf("cannot create the filter: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    ISpecifyPropertyPages *spp = nullptr;
    CAUUID offered = {};
    hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&spp));
    if (SUCCEEDED(hr)) {
        hr = spp->GetPages(&offered);
        spp->Release();
    }
    if (FAILED(hr)) {
        std::printf("the filter lists no pages: 0x%08lx\n", static_cast<unsigned long>(hr));
        filter->Release();
        return 1;
    }
    // The pages whose classes this server can create, with their titles.
    Walk walk;
    walk.thread = GetCurrentThreadId();
    walk.pressOk = pressOk;
    std::vector<CLSID> pages;
    for (ULONG i = 0; i < offered.cElems; ++i) {
        IPropertyPage *page = nullptr;
        wchar_t id[40] = {};
        StringFromGUID2(offered.pElems[i], id, 40);
        hr = CoCreateInstance(offered.pElems[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void **>(&page));
        PROPPAGEINFO info = {};
        if (SUCCEEDED(hr))
            hr = page->GetPageInfo(&info);
        if (page)
            page->Release();
        if (FAILED(hr)) {
            std::printf("page %ls is left out: 0x%08lx\n", id, static_cast<unsigned long>(hr));
            continue;
        }
        pages.push_back(offered.pElems[i]);
        walk.titles.push_back(info.pszTitle ? info.pszTitle : L"");
        std::printf("page %ls: %ls\n", id, walk.titles.back().c_str());
        CoTaskMemFree(info.pszTitle);
    }
    CoTaskMemFree(offered.pElems);
    std::fflush(stdout);
    if (pages.empty()) {
        filter->Release();
        return 1;
    }

    std::thread walker([&] { WalkTabs(walk); });
    IUnknown *object = filter;
    hr = OleCreatePropertyFrame(nullptr, 40, 40, kCaption, 1, &object, static_cast<ULONG>(pages.size()), pages.data(),
                                LOCALE_USER_DEFAULT, 0, nullptr);
    walk.frameDone = true;
    walker.join();
    std::printf("the property frame closed: 0x%08lx\n", static_cast<unsigned long>(hr));
    filter->Release();
    return SUCCEEDED(hr) && walk.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    bool pressOk = argc > 1 && std::strcmp(argv[1], "--ok") == 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitCommonControls();
    int rc = Run(pressOk);
    CoUninitialize();
    return rc;
}
