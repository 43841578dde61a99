// Property page protocol: site, connection, dialog lifetime, dirty state and Apply.
#include "proppage.h"

#include <gtest/gtest.h>

namespace {

// Takes one page through a host's whole sequence: site, object, window, edit and Apply, then
// undoes the steps in reverse. The page counts the hook calls its base class makes, which shows
// whether a request reached the page or was answered by the base class. Calls made out of order
// are mixed in and must return E_UNEXPECTED without disturbing the state that later steps rely on.
class Page final : public dsb::CBasePropertyPage {
public:
    Page() : dsb::CBasePropertyPage(nullptr, 0, 0) {}
    IUnknown *connected = nullptr;
    int connects = 0, disconnects = 0, activates = 0, applies = 0;
    HRESULT applyResult = S_OK;
    void Change() { SetDirty(); }
    HWND Hwnd() const { return Window(); }

protected:
    HRESULT OnConnect(IUnknown *obj) override { return connected = obj, ++connects, S_OK; }
    HRESULT OnDisconnect() override { return connected = nullptr, ++disconnects, S_OK; }
    HRESULT OnActivate() override { return ++activates, S_OK; }
    HRESULT OnApplyChanges() override { return ++applies, applyResult; }
    HWND CreatePageWindow(HWND parent) override
    {
        // An empty child dialog built in memory: the module has no resources here.
        alignas(4) WORD tmpl[32] = {};
        // The zeroed words after the header stand for no menu, the default dialog class and an
        // empty title; a zero item count means no controls.
        auto *dt = reinterpret_cast<DLGTEMPLATE *>(tmpl);
        dt->style = WS_CHILD | DS_CONTROL;
        dt->cx = 100;
        dt->cy = 50;
        // The page pointer reaches DialogProc as the lParam of WM_INITDIALOG, which ties the
        // window to this object.
        return CreateDialogIndirectParamW(nullptr, dt, parent, &DialogProc, reinterpret_cast<LPARAM>(this));
    }
};

// Lives on the stack, so Release only counts. The count starts at 1 for the test itself and must
// be back there once the page lets go.
struct Site final : IPropertyPageSite {
    LONG refs = 1;
    int dirtyNotes = 0;
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // Adds one only when the dirty bit is set; other status changes are not counted.
        return dirtyNotes += (flags & PROPPAGESTATUS_DIRTY) != 0, S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown **) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return E_NOTIMPL; }
};

struct Obj final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(PropertyPage, SiteConnectionDialogAndApply)
{
    auto *page = new Page;
    // A new object starts with a count of 0, so the first reference is taken by hand. The final
    // Release gives it back and deletes the page.
    page->NonDelegatingAddRef();
    IPropertyPage *pp = page;
    Site site;
    Obj obj;
    // The same object twice, only to offer a count of 2, which the page refuses.
    IUnknown *objs[] = {&obj, &obj};

    EXPECT_EQ(pp->Apply(), E_UNEXPECTED) << "nothing connected";
    ASSERT_EQ(pp->SetPageSite(&site), S_OK);
    EXPECT_EQ(pp->SetPageSite(&site), E_UNEXPECTED);
    EXPECT_EQ(pp->SetObjects(2, objs), E_UNEXPECTED);
    ASSERT_EQ(pp->SetObjects(1, objs), S_OK);
    EXPECT_EQ(page->connected, &obj);

    HWND parent = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    RECT r = {0, 0, 200, 100};
    ASSERT_EQ(pp->Activate(parent, &r, TRUE), S_OK);
    EXPECT_EQ(pp->Activate(parent, &r, TRUE), E_UNEXPECTED);
    // Kept because the test needs the handle after Deactivate to see that the window is gone.
    HWND w = page->Hwnd();
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetParent(w), parent);
    EXPECT_EQ(page->activates, 1);

    // S_FALSE is a success code, so the exact value is compared.
    EXPECT_EQ(pp->IsPageDirty(), S_FALSE);
    EXPECT_EQ(pp->Apply(), S_OK);
    EXPECT_EQ(page->applies, 0) << "a clean page applies nothing";
    page->Change();
    EXPECT_EQ(site.dirtyNotes, 1);
    EXPECT_EQ(pp->IsPageDirty(), S_OK);
    page->applyResult = E_FAIL;
    EXPECT_EQ(pp->Apply(), E_FAIL);
    EXPECT_EQ(pp->IsPageDirty(), S_OK) << "a failed apply keeps the changes pending";
    page->applyResult = S_OK;
    EXPECT_EQ(pp->Apply(), S_OK);
    EXPECT_EQ(pp->IsPageDirty(), S_FALSE);
    // One failed and one successful apply; the call on the clean page added none.
    EXPECT_EQ(page->applies, 2);

    ASSERT_EQ(pp->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(pp->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(pp->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->disconnects, 1);
    EXPECT_EQ(pp->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.refs, 1);
    DestroyWindow(parent);
    // Zero shows that the page held no reference to itself through its site, object or window.
    EXPECT_EQ(pp->Release(), 0u);
}

}  // namespace
