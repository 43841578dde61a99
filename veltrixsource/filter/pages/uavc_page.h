// The UAVC property page: a console that composes the USB encoder's command frames
// (command byte, SET or GET, parameter bytes typed in hexadecimal) and prints them.
// It sends nothing and changes no setting.
#pragma once
#include "oska_page.h"

namespace oska {

class COskaUavcPage final : public COskaPage {
public:
    static dsb::CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
    explicit COskaUavcPage(IUnknown *outer);

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override { return S_OK; }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    INT_PTR OnCommand(WPARAM wp, LPARAM lp) override;

private:
    void ShowCommandByte();
    void ApplyAllState();
    void FillTypes(unsigned allowed);
    void Send();
    void AppendOutput(const char *text);

    int command_ = 0;  // index into the command table
    int type_ = 1;     // 1 SET, 2 GET
};

}  // namespace oska
