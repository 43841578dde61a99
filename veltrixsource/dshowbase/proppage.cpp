/*
 * Runs a dialog as a property page inside a frame. The frame supplies a site and an object, then
 * creates the window with Activate and ends it with Deactivate; DialogProc routes the window's
 * messages to the page's OnReceiveMessage. Derived pages do their work in the On... hooks and call
 * SetDirty on an edit, which lets a later Apply reach OnApplyChanges. hwnd_, site_ and connected_
 * record which of these steps have happened, and calls out of order get E_UNEXPECTED.
 */
#include "proppage.h"

#include "classfactory.h"

#include <cstring>
#include <cwchar>

namespace dsb {

namespace {

// Used only for the measuring dialog in GetPageInfo. It knows no page, so that dialog neither
// touches hwnd_ nor runs a page's message handler.
INT_PTR CALLBACK MeasureProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

}  // namespace

CBasePropertyPage::CBasePropertyPage(IUnknown *outer, int dialogId, int titleId)
    : CUnknown(outer), dialogId_(dialogId), titleId_(titleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // The derived part is already destroyed, so messages sent through DialogProc now reach the
    // base OnReceiveMessage, not an override.
    if (hwnd_)
        DestroyWindow(hwnd_);
    if (site_)
        site_->Release();
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite *site)
{
    if (site) {
        // A site must be cleared with null before another can be set, which keeps the one
        // reference held here balanced.
        if (site_)
            return E_UNEXPECTED;
        site_ = site;
        site_->AddRef();
    } else {
        if (!site_)
            return E_UNEXPECTED;
        site_->Release();
        site_ = nullptr;
    }
    return S_OK;
}

HWND CBasePropertyPage::CreatePageWindow(HWND parent)
{
    return CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_), parent, &CBasePropertyPage::DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG)
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    auto *page = reinterpret_cast<CBasePropertyPage *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the page pointer.
    if (!page)
        return FALSE;
    // CreateDialogParamW has not returned yet, so hwnd_ is set here for handlers that call
    // Window() during initialisation.
    if (msg == WM_INITDIALOG)
        page->hwnd_ = hwnd;
    return page->OnReceiveMessage(hwnd, msg, wp, lp);
}

STDMETHODIMP CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    if (!rect)
        return E_POINTER;
    if (hwnd_)
        return E_UNEXPECTED;
    HWND w = CreatePageWindow(parent);
    if (!w)
        return E_OUTOFMEMORY;
    // Set again for an overridden CreatePageWindow whose dialog does not use DialogProc.
    hwnd_ = w;
    HRESULT hr = OnActivate();
    Move(rect);
    Show(SW_SHOWNORMAL);
    return hr;
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!hwnd_)
        return E_UNEXPECTED;
    // The hook runs while the window still exists, so a page can read its controls one last time.
    OnDeactivate();
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO *info)
{
    if (!info)
        return E_POINTER;
    wchar_t title[128] = L"";
    if (titleId_ == 0 || LoadStringW(ModuleInstance(), static_cast<UINT>(titleId_), title, 128) <= 0)
        title[0] = 0;
    size_t bytes = (std::wcslen(title) + 1) * sizeof(wchar_t);
    info->cb = sizeof(PROPPAGEINFO);
    // The caller owns this string and frees it with CoTaskMemFree. A five-letter title takes (5 +
    // 1) * 2 = 12 bytes.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!info->pszTitle)
        return E_OUTOFMEMORY;
    std::memcpy(info->pszTitle, title, bytes);
    // Fallback size, kept when the dialog below cannot be created.
    info->size.cx = 340;
    info->size.cy = 150;
    // The dialog template in this display's pixels: made once, hidden, to be measured.
    HWND probe = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_), GetDesktopWindow(), MeasureProc, 0);
    if (probe) {
        RECT r;
        GetWindowRect(probe, &r);
        info->size.cx = r.right - r.left;
        info->size.cy = r.bottom - r.top;
        DestroyWindow(probe);
    }
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG count, IUnknown **objects)
{
    if (count == 1) {
        if (!objects || !objects[0])
            return E_POINTER;
        // Cleared before OnConnect, so a page that calls SetDirty while connecting stays dirty.
        dirty_ = false;
        if (connected_)
            OnDisconnect();
        HRESULT hr = OnConnect(objects[0]);
        // After a failed OnConnect the page counts as unconnected: Apply refuses, and the next
        // SetObjects skips OnDisconnect.
        connected_ = SUCCEEDED(hr);
        return hr;
    }
    if (count == 0) {
        dirty_ = false;
        HRESULT hr = connected_ ? OnDisconnect() : S_OK;
        connected_ = false;
        return hr;
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT cmd)
{
    if (!hwnd_)
        return E_UNEXPECTED;
    if (cmd != SW_SHOW && cmd != SW_SHOWNORMAL && cmd != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(hwnd_, static_cast<int>(cmd));
    InvalidateRect(hwnd_, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT rect)
{
    if (!rect)
        return E_POINTER;
    if (!hwnd_)
        return E_UNEXPECTED;
    MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!connected_)
        return E_UNEXPECTED;
    if (!site_)
        return E_UNEXPECTED;
    if (!dirty_)
        return S_OK;
    HRESULT hr = OnApplyChanges();
    // On failure the page stays dirty, so Apply can be tried again.
    if (SUCCEEDED(hr))
        dirty_ = false;
    return hr;
}

void CBasePropertyPage::SetDirty()
{
    // Set before the notification, so a site that calls IsPageDirty from inside it gets S_OK.
    dirty_ = true;
    if (site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

}  // namespace dsb
