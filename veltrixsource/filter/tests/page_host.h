// The property-page test host's shared pieces: a recording page site, the settings
// groups' registry values, a fixture holding a filter and one of its pages on a
// window of the host with control driving by id, and an answerer for the pages'
// modal browsers. The pages run as real dialogs (page_driver.py gives them an X
// server).
#pragma once
#include "guids.h"

#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlobj.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pagehost {

inline const char kRoot[] = "Software\\Veltrix\\VeltrixSource";

class RecordingSite final : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        status.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *lcid) override
    {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **unk) override
    {
        *unk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
    ULONG refs = 1;
    std::vector<DWORD> status;
};

// A group's value as text; "<missing>" when it is not there.
inline std::string RegText(const char *group, const char *name)
{
    char path[128], text[300] = {};
    std::snprintf(path, sizeof path, "%s\\%s", kRoot, group);
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return "<missing>";
    return text;
}

inline void SetRegText(const char *group, const char *name, const char *value)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s\\%s", kRoot, group);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), static_cast<DWORD>(strlen(value) + 1));
    RegCloseKey(key);
}

// A filter, one of its pages on a window of the host, and the page's dialog.
class PageTest : public ::testing::Test {
protected:
    void TearDown() override { Close(); }

    // The filter, then the page of class `pageClass` taken from the filter's list.
    void OpenPage(const GUID &pageClass)
    {
        ASSERT_EQ(CoCreateInstance(CLSID_VeltrixPushSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&filter)),
                  S_OK);
        ISpecifyPropertyPages *spp = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&spp)), S_OK);
        CAUUID pages = {};
        ASSERT_EQ(spp->GetPages(&pages), S_OK);
        spp->Release();
        const GUID *found = nullptr;
        for (ULONG i = 0; i < pages.cElems; ++i)
            if (pages.pElems[i] == pageClass)
                found = &pages.pElems[i];
        CoTaskMemFree(pages.pElems);
        ASSERT_TRUE(found) << "the filter does not offer the page";
        ShowPage(pageClass, filter);
    }

    // The page of class `pageClass`, connected to `object`, on a window of the host.
    void ShowPage(const GUID &pageClass, IUnknown *object)
    {
        ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void **>(&page)),
                  S_OK);
        ASSERT_EQ(page->SetPageSite(&site), S_OK);
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        host = CreateWindowExW(0, L"STATIC", info.pszTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               info.size.cx + 40, info.size.cy + 60, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
        ASSERT_TRUE(host);
        RECT r = {0, 0, info.size.cx, info.size.cy};
        ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
        dialog = GetWindow(host, GW_CHILD);
        ASSERT_TRUE(dialog);
        Pump();
    }

    // Deactivates and releases the page and the filter (which writes the groups to
    // the registry).
    void Close()
    {
        ClosePage();
        if (filter) {
            EXPECT_EQ(filter->Release(), 0u) << "the filter is still referenced";
        }
        filter = nullptr;
    }

    // Deactivates and releases the page; the count its release left.
    ULONG ClosePage()
    {
        ULONG left = 0;
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
            left = page->Release();
            page = nullptr;
        }
        if (info.pszTitle)
            CoTaskMemFree(info.pszTitle);
        info.pszTitle = nullptr;
        if (host)
            DestroyWindow(host);
        host = nullptr;
        return left;
    }

    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    void Select(int id, int position)
    {
        SendMessageW(Item(id), CB_SETCURSEL, position, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
    }
    int Selected(int id) { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    std::string Text(int id)
    {
        char text[256] = {};
        GetWindowTextA(Item(id), text, sizeof text);
        return text;
    }
    std::string SelectedText(int id)
    {
        char text[256] = {};
        int at = Selected(id);
        if (at >= 0)
            SendMessageA(Item(id), CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // A combo's items in list order.
    std::vector<std::string> Items(int id)
    {
        std::vector<std::string> items;
        int count = static_cast<int>(SendMessageA(Item(id), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[300] = {};
            if (SendMessageA(Item(id), CB_GETLBTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof text))
                SendMessageA(Item(id), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }
    void Type(int id, const char *text) { SetWindowTextA(Item(id), text); }
    void Click(int id)
    {
        bool on = SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
        SendMessageW(Item(id), BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    // A push button: only the command.
    void Press(int id)
    {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Checked(int id) { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    template <class I>
    I *Query(REFIID iid)
    {
        I *p = nullptr;
        EXPECT_EQ(filter->QueryInterface(iid, reinterpret_cast<void **>(&p)), S_OK);
        return p;
    }
    // Prints the page's screen rectangle for the driver (HaveDriver), which answers
    // with a line once it has taken the picture.
    void Picture(const char *name)
    {
        SetForegroundWindow(host);
        RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
        Pump();
        RECT r;
        GetWindowRect(dialog, &r);
        std::printf("SHOT %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
        std::fflush(stdout);
        char line[16];
        ASSERT_TRUE(std::fgets(line, sizeof line, stdin));
    }

    RecordingSite site;
    IBaseFilter *filter = nullptr;
    IPropertyPage *page = nullptr;
    PROPPAGEINFO info = {};
    HWND host = nullptr, dialog = nullptr;
};

// Answers the first modal dialog of `thread` that has an edit: the text goes into
// its first edit (and, for a folder browser, becomes its selection) and OK is
// pressed. Gives up after a minute.
class DialogAnswerer {
public:
    DialogAnswerer(DWORD thread, std::string text, bool folder)
        : thread_(thread), text_(std::move(text)), folder_(folder)
    {
        worker_ = std::thread([this] { Run(); });
    }
    ~DialogAnswerer() { worker_.join(); }
    bool answered = false;

private:
    static BOOL CALLBACK FindEdit(HWND w, LPARAM out)
    {
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (lstrcmpiA(cls, "Edit") == 0 && IsWindowVisible(w)) {
            *reinterpret_cast<HWND *>(out) = w;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK FindDialog(HWND w, LPARAM self)
    {
        auto *me = reinterpret_cast<DialogAnswerer *>(self);
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w))
            return TRUE;
        HWND edit = nullptr;
        EnumChildWindows(w, FindEdit, reinterpret_cast<LPARAM>(&edit));
        if (!edit)
            return TRUE;
        me->dialog_ = w;
        me->edit_ = edit;
        return FALSE;
    }
    void Run()
    {
        DWORD deadline = GetTickCount() + 60000;
        while (GetTickCount() < deadline) {
            EnumThreadWindows(thread_, FindDialog, reinterpret_cast<LPARAM>(this));
            if (dialog_) {
                SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
                if (folder_)
                    SendMessageA(dialog_, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(text_.c_str()));
                SendMessageA(GetDlgItem(dialog_, IDOK), BM_CLICK, 0, 0);
                answered = true;
                return;
            }
            Sleep(50);
        }
    }
    DWORD thread_;
    std::string text_;
    bool folder_;
    HWND dialog_ = nullptr, edit_ = nullptr;
    std::thread worker_;
};

// Whether page_driver.py runs the host and takes pictures.
inline bool HaveDriver() { return std::getenv("OSKA_PAGE_SHOTS") != nullptr; }

// Runs gtest with COM set up on this (the pages') thread.
inline int RunAll(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = RUN_ALL_TESTS();
    CoUninitialize();
    return rc;
}

}  // namespace pagehost
