/*
 * Does the work the property pages share: it picks a page's dialog template and title, routes
 * window messages to overridable handlers, scrolls a dialog that is larger than its parent and
 * moves values between controls and variables. GetPageInfo stores the dialog's size, which
 * OnInitDialog and ScrollTo rely on later. Destroy, init and scroll messages are dispatched at any
 * time, but commands and owner drawing reach a page only between OnActivate and OnDeactivate. The
 * control helpers work on Window(), so they need the dialog to exist.
 */
#include "oska_page.h"

#include "classfactory.h"
#include "res/page_resources.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oska {

namespace {

struct PageEntry {
    int dialog;
    int title;
};
// Ordered as COskaPage::Index, so kUavcPage (1) finds template 107. A new page needs a row here,
// an enumerator there and a higher bound in EntryOf.
const PageEntry kPages[] = {{IDD_MAIN_PAGE, IDS_MAIN_TITLE}, {107, IDS_UAVC_TITLE}, {111, IDS_OSD_TITLE}};

// An index outside 0..2 gets the main page's row, so the constructor always has a template and a
// title to give its base.
const PageEntry &EntryOf(int index) { return kPages[index >= 0 && index < 3 ? index : 0]; }

// One guard for the whole process: a page made on a second thread waits here until the first
// thread's setup has finished.
INIT_ONCE gControlsOnce = INIT_ONCE_STATIC_INIT;

// Returning TRUE marks the setup as done whatever the calls in it answered, so it is not repeated.
// The library is not freed, because its window class has to outlast the dialogs that use it.
BOOL CALLBACK InitControlsOnce(PINIT_ONCE, PVOID, PVOID *)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // The rich edit registers its window class; only the system's copy is loaded.
    LoadLibraryExW(L"riched32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return TRUE;
}

}  // namespace

COskaPage::COskaPage(IUnknown *outer, int index, bool scrollable)
    : dsb::CBasePropertyPage(outer, EntryOf(index).dialog, EntryOf(index).title), index_(index), scrollable_(scrollable)
{
    // Has to happen before the dialog is created: a template that names an unregistered window
    // class does not open.
    InitPageControls();
}

void COskaPage::InitPageControls() { InitOnceExecuteOnce(&gControlsOnce, InitControlsOnce, nullptr, nullptr); }

STDMETHODIMP COskaPage::GetPageInfo(PROPPAGEINFO *info)
{
    // The base answers the template's size in pixels; scrolling needs it too.
    HRESULT hr = dsb::CBasePropertyPage::GetPageInfo(info);
    // A failed call leaves the size measured earlier.
    if (SUCCEEDED(hr))
        dialogSize_ = info->size;
    return hr;
}

HRESULT COskaPage::OnConnect(IUnknown *object) { return object ? S_OK : E_POINTER; }

HRESULT COskaPage::OnActivate()
{
    active_ = true;
    return S_OK;
}

HRESULT COskaPage::OnDeactivate()
{
    active_ = false;
    return S_OK;
}

// A nonzero answer from the init or scroll handler ends the dispatch. A zero one, such as for a
// trackbar's WM_HSCROLL, falls through and ends as FALSE, which leaves the message to the dialog's
// default handling.
INT_PTR COskaPage::OnReceiveMessage(HWND, UINT msg, WPARAM wp, LPARAM lp)
{
    INT_PTR handled = 0;
    switch (msg) {
    case WM_DESTROY: OnDestroy(); return TRUE;
    case WM_INITDIALOG: handled = OnInitDialog(); break;
    case WM_HSCROLL: handled = OnHScroll(wp, lp); break;
    case WM_VSCROLL: handled = OnVScroll(wp); break;
    default: break;
    }
    if (handled)
        return handled;
    // Controls can send WM_COMMAND while the dialog is still being built and filled. Dropping it
    // until OnActivate has set the flag keeps a page from taking that for user input.
    if (!active_)
        return FALSE;
    if (msg == WM_DRAWITEM)
        return OnDrawItem(wp, lp);
    if (msg == WM_COMMAND)
        return OnCommand(wp, lp);
    return FALSE;
}

INT_PTR COskaPage::OnInitDialog()
{
    HWND w = Window();
    HWND parent = GetParent(w);
    RECT pr = {0, 0, 0, 0};
    if (parent)
        GetClientRect(parent, &pr);
    clientSize_.cx = pr.right - pr.left;
    clientSize_.cy = pr.bottom - pr.top;
    // One side being too small is enough for both bars. Until GetPageInfo has succeeded
    // dialogSize_ is 0x0, and no bar is shown.
    if (scrollable_ && (clientSize_.cx < dialogSize_.cx || clientSize_.cy < dialogSize_.cy)) {
        SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, rangeMin_, rangeMax_, 25, 0, 0};
        ShowScrollBar(w, SB_BOTH, TRUE);
        SetScrollInfo(w, SB_HORZ, &si, TRUE);
        SetScrollInfo(w, SB_VERT, &si, TRUE);
    }
    return TRUE;
}

// Positions are percentages of the hidden part, not pixels. With a dialog 600 high in a client
// area of 400, going from 0 to 25 gives (0 - 25) * 200 / 100 = -50, so the content moves up by 50
// pixels.
void COskaPage::ScrollTo(int bar, int pos)
{
    if (pos < rangeMin_)
        pos = rangeMin_;
    if (pos > rangeMax_)
        pos = rangeMax_;
    // A reference, so that the assignment below updates the position of the bar that was moved.
    int &cur = bar == SB_VERT ? vPos_ : hPos_;
    if (pos == cur)
        return;
    LONG dialog = bar == SB_VERT ? dialogSize_.cy : dialogSize_.cx;
    LONG client = bar == SB_VERT ? clientSize_.cy : clientSize_.cx;
    // Needs the old position, so it is computed before cur is overwritten.
    int delta = (cur - pos) * static_cast<int>(dialog - client) / 100;
    cur = pos;
    SetScrollPos(Window(), bar, pos, TRUE);
    if (bar == SB_VERT)
        ScrollWindow(Window(), 0, delta, nullptr, nullptr);
    else
        ScrollWindow(Window(), delta, 0, nullptr, nullptr);
    UpdateWindow(Window());
}

INT_PTR COskaPage::OnVScroll(WPARAM wp)
{
    if (!scrollable_)
        return 0;
    // A tenth of the range, here 10; a page step is 25, the page size OnInitDialog gives the bar.
    // Steps past either end need no check, as ScrollTo clamps them.
    int line = (rangeMax_ - rangeMin_) / 10;
    switch (LOWORD(wp)) {
    case SB_LINEUP: ScrollTo(SB_VERT, vPos_ - line); break;
    case SB_LINEDOWN: ScrollTo(SB_VERT, vPos_ + line); break;
    case SB_PAGEUP: ScrollTo(SB_VERT, vPos_ - 25); break;
    case SB_PAGEDOWN: ScrollTo(SB_VERT, vPos_ + 25); break;
    case SB_THUMBPOSITION:
    // The message carries only 16 bits of position, which is enough for a range that ends at 100.
    case SB_THUMBTRACK: ScrollTo(SB_VERT, HIWORD(wp)); break;
    case SB_TOP: ScrollTo(SB_VERT, rangeMin_); break;
    case SB_BOTTOM: ScrollTo(SB_VERT, rangeMax_); break;
    default: return 0;
    }
    return TRUE;
}

INT_PTR COskaPage::OnHScroll(WPARAM wp, LPARAM lp)
{
    if (!scrollable_ || lp)  // a trackbar's notification, not the page's own bar
        return 0;
    int line = (rangeMax_ - rangeMin_) / 10;
    switch (LOWORD(wp)) {
    case SB_LINELEFT: ScrollTo(SB_HORZ, hPos_ - line); break;
    case SB_LINERIGHT: ScrollTo(SB_HORZ, hPos_ + line); break;
    case SB_PAGELEFT: ScrollTo(SB_HORZ, hPos_ - 25); break;
    case SB_PAGERIGHT: ScrollTo(SB_HORZ, hPos_ + 25); break;
    default: return 0;
    }
    return TRUE;
}

void COskaPage::FillCombo(int id, const char *const *texts, int count, int selected)
{
    HWND c = GetDlgItem(Window(), id);
    SendMessageA(c, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i)
        SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
    // A selection outside the list falls back to the first entry.
    SendMessageA(c, CB_SETCURSEL, selected >= 0 && selected < count ? selected : 0, 0);
}

void COskaPage::FillComboList(int id, const char *list)
{
    HWND c = GetDlgItem(Window(), id);
    SendMessageA(c, CB_RESETCONTENT, 0, 0);
    char item[1025];
    const char *p = list ? list : "";
    while (*p) {
        const char *end = std::strchr(p, ';');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Empty items and those of 1025 characters or more are skipped, not cut: "a;;b" gives the
        // two entries a and b. A null list leaves the combo empty.
        if (n > 0 && n < sizeof item) {
            std::memcpy(item, p, n);
            item[n] = 0;
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        p += n;
        if (*p == ';')
            ++p;
    }
    SendMessageA(c, CB_SETCURSEL, 0, 0);
}

// Adds only the texts whose bit is set in mask and keeps the bit as item data, since list
// positions no longer match table positions. Mask 5 adds texts[0] and texts[2] with data 1 and 4;
// value 4 then selects position 1. A value that is not offered selects the first entry.
void COskaPage::FillComboMasked(int id, const char *const *texts, int count, unsigned mask, unsigned value)
{
    HWND c = GetDlgItem(Window(), id);
    SendMessageA(c, CB_RESETCONTENT, 0, 0);
    int selected = 0;
    for (int i = 0; i < count && i < 32; ++i) {
        unsigned bit = 1u << i;
        if (!(mask & bit))
            continue;
        LRESULT at = SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
        SendMessageA(c, CB_SETITEMDATA, static_cast<WPARAM>(at), bit);
        if (bit == value)
            selected = static_cast<int>(at);
    }
    SendMessageA(c, CB_SETCURSEL, selected, 0);
}

void COskaPage::JoinCombo(int id, char *out, size_t capacity)
{
    if (!out || capacity == 0)
        return;
    out[0] = 0;
    HWND c = GetDlgItem(Window(), id);
    int count = static_cast<int>(SendMessageA(c, CB_GETCOUNT, 0, 0));
    int selected = static_cast<int>(SendMessageA(c, CB_GETCURSEL, 0, 0));
    if (selected < 0 || selected >= count)
        selected = -1;
    size_t used = 0;
    char item[1025];
    // The extra round at -1 writes the selected item, and its own turn is skipped later so that it
    // appears once. With a, b, c and b selected the result is "b;a;c". Without a selection the
    // extra round does nothing.
    for (int k = -1; k < count; ++k) {
        int i = k < 0 ? selected : k;
        if (i < 0 || (k >= 0 && i == selected))
            continue;
        LRESULT len = SendMessageA(c, CB_GETLBTEXTLEN, i, 0);
        if (len <= 0 || static_cast<size_t>(len) >= sizeof item)
            continue;
        SendMessageA(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        size_t need = static_cast<size_t>(len) + (used ? 1 : 0);
        // The 1 is for the terminator. With capacity 4, "b;a" fits exactly (1 + 2 + 1) and c is
        // left out.
        if (used + need + 1 > capacity)
            break;
        if (used)
            out[used++] = ';';
        std::memcpy(out + used, item, static_cast<size_t>(len));
        used += static_cast<size_t>(len);
        out[used] = 0;
    }
}

void COskaPage::SelectOrInsert(int id, const char *text)
{
    HWND c = GetDlgItem(Window(), id);
    // Searches the whole list and ignores case, so a path that differs only in case selects the
    // existing entry.
    LRESULT at = SendMessageA(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    if (at == CB_ERR)
        at = SendMessageA(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

bool ParseWholeNumber(const char *text, int *value)
{
    if (!text || !*text)
        return false;
    // strtol sets errno only on an error, so a leftover ERANGE would make a good number look out
    // of range.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

void COskaPage::GetEditInt(int id, int *value)
{
    char text[32];
    if (GetDlgItemTextA(Window(), id, text, sizeof text) > 0)
        ParseWholeNumber(text, value);
}

void COskaPage::SetEditInt(int id, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetDlgItemTextA(Window(), id, text);
}

bool COskaPage::GetCheck(int id) { return IsDlgButtonChecked(Window(), id) == BST_CHECKED; }

void COskaPage::SetCheck(int id, bool on) { CheckDlgButton(Window(), id, on ? BST_CHECKED : BST_UNCHECKED); }

void COskaPage::EnableRange(int first, int last, bool on)
{
    // Both ends are included, and ids without a control are skipped, so the range may have gaps.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(Window(), id))
            EnableWindow(c, on);
}

void COskaPage::ShowRange(int first, int last, bool on)
{
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(Window(), id))
            ShowWindow(c, on ? SW_SHOW : SW_HIDE);
}

namespace {

int CALLBACK FolderStart(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    const char *start = reinterpret_cast<const char *>(data);
    // The dialog accepts a start folder only once it is initialized; TRUE says that the parameter
    // is a path and not an item list.
    if (msg == BFFM_INITIALIZED && start && *start)
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(start));
    return 0;
}

}  // namespace

bool COskaPage::BrowseFolder(int comboId)
{
    char display[MAX_PATH] = {};
    // The first call starts from the combo's text, later ones from the remembered folder.
    if (!lastFolder_[0])
        GetDlgItemTextA(Window(), comboId, lastFolder_, sizeof lastFolder_);
    BROWSEINFOA bi = {};
    bi.hwndOwner = Window();
    bi.pszDisplayName = display;
    bi.lpszTitle = "Select a Directory:";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    bi.lpfn = FolderStart;
    bi.lParam = reinterpret_cast<LPARAM>(lastFolder_);
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderA(&bi);
    if (!pidl)
        return false;
    char path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListA(pidl, path) && path[0];
    // The shell allocated the list and the caller has to free it, so this comes before the early
    // return.
    CoTaskMemFree(pidl);
    if (!ok)
        return false;
    std::memcpy(lastFolder_, path, sizeof lastFolder_);
    SelectOrInsert(comboId, path);
    return true;
}

bool COskaPage::BrowseFile(int comboId, const char *filter)
{
    char file[MAX_PATH] = {};
    if (!ChooseFile(filter, file, sizeof file))
        return false;
    SelectOrInsert(comboId, file);
    return true;
}

bool COskaPage::ChooseFile(const char *filter, char *file, size_t size)
{
    if (!file || size == 0)
        return false;
    // The dialog reads this buffer as the proposed file name, so it must start as a valid string.
    file[0] = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Window();
    // The filter is a list of pairs closed by an empty string; the literal's own terminator
    // supplies the second zero.
    ofn.lpstrFilter = filter ? filter : "All\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(size);
    // The dialog would otherwise move the host's current directory to the chosen folder.
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    return GetOpenFileNameA(&ofn) && file[0];
}

}  // namespace oska
