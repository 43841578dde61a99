// A property page over a dialog: site, dirty state, connection to the object being
// edited, and the dialog's lifetime between Activate and Deactivate.
#pragma once
#include "unknown.h"

#include <ocidl.h>

namespace dsb {

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    CBasePropertyPage(IUnknown *outer, int dialogId, int titleId);
    ~CBasePropertyPage() override;

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP SetPageSite(IPropertyPageSite *site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown **objects) override;
    STDMETHODIMP Show(UINT cmd) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

protected:
    // Page hooks; the object is the first one of SetObjects.
    virtual HRESULT OnConnect(IUnknown *) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    // The page's dialog as a child of `parent`; the default loads the dialog
    // resource from the module.
    virtual HWND CreatePageWindow(HWND parent);

    // Marks the page changed and tells the frame (enables its Apply button).
    void SetDirty();
    HWND Window() const { return hwnd_; }
    int DialogId() const { return dialogId_; }
    IPropertyPageSite *Site() const { return site_; }
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    IPropertyPageSite *site_ = nullptr;
    HWND hwnd_ = nullptr;
    bool dirty_ = false;
    bool connected_ = false;
    int dialogId_;
    int titleId_;
};

}  // namespace dsb
