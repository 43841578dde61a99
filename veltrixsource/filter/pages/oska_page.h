// The filter's property pages' common base: message dispatch, the active flag,
// optional scrolling and the control helpers the pages share.
#pragma once
#include "proppage.h"

#include <cstddef>

namespace oska {

// A whole decimal number that fills the text; false, and *value unchanged, for an
// empty text, anything else after the digits, or a number outside int.
bool ParseWholeNumber(const char *text, int *value);

class COskaPage : public dsb::CBasePropertyPage {
public:
    enum Index { kMainPage = 0, kUavcPage = 1, kOsdPage = 2 };
    COskaPage(IUnknown *outer, int index, bool scrollable = false);

    // The dialog template's size in pixels, measured from the resource.
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *info) override;

    // Common controls and the rich edit, set up once per process when the first
    // page is made (never from DllMain, which runs under the loader lock).
    static void InitPageControls();

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

    virtual INT_PTR OnInitDialog();
    virtual INT_PTR OnVScroll(WPARAM wp);
    virtual INT_PTR OnHScroll(WPARAM wp, LPARAM lp);
    virtual INT_PTR OnCommand(WPARAM, LPARAM) { return 0; }
    virtual INT_PTR OnDrawItem(WPARAM, LPARAM) { return 0; }
    virtual void OnDestroy() {}

    bool Active() const { return active_; }

    // Control helpers, all on the page's dialog.
    void FillCombo(int id, const char *const *texts, int count, int selected);
    void FillComboList(int id, const char *list);
    void FillComboMasked(int id, const char *const *texts, int count, unsigned mask, unsigned value);
    // The selected item first, then the others in list order, ';'-separated; stops
    // before the first item that would not fit `capacity` (terminator included).
    void JoinCombo(int id, char *out, size_t capacity);
    // Selects `text` in the combo, inserting it at the top when not listed yet.
    void SelectOrInsert(int id, const char *text);
    // Keeps *value when the edit is empty or does not hold a whole number.
    void GetEditInt(int id, int *value);
    void SetEditInt(int id, int value);
    bool GetCheck(int id);
    void SetCheck(int id, bool on);
    void EnableRange(int first, int last, bool on);
    void ShowRange(int first, int last, bool on);
    // Modal browsers owned by the page; the chosen path goes into the combo. The
    // host's current directory is never changed: the page remembers the last folder.
    bool BrowseFolder(int comboId);
    bool BrowseFile(int comboId, const char *filter);
    // The file browser alone: the chosen path into `file` of `size` bytes.
    bool ChooseFile(const char *filter, char *file, size_t size);

private:
    void ScrollTo(int bar, int pos);

    int index_;
    bool active_ = false;
    bool scrollable_;
    SIZE dialogSize_ = {0, 0};
    SIZE clientSize_ = {0, 0};
    int vPos_ = 0, hPos_ = 0;
    int rangeMin_ = 0, rangeMax_ = 100;
    char lastFolder_[MAX_PATH] = {};
};

}  // namespace oska
