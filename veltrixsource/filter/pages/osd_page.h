// The OSD property page: the on-screen display of the H.264 and the MJPEG stream
// (a band with its colour, and a logo, the date and time, and a text in it), edited
// as per-kind working copies of the Osd group.
#pragma once
#include "oska_page.h"
#include "registry_context.h"

#include <cstdint>

namespace oska {

class COskaOsdPage final : public COskaPage {
public:
    static dsb::CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
    explicit COskaOsdPage(IUnknown *outer);

    // One stream kind's values, as the Osd group keeps them.
    using KindValues = COskaOsdContext::Block;

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnCommand(WPARAM wp, LPARAM lp) override;
    INT_PTR OnDrawItem(WPARAM wp, LPARAM lp) override;

private:
    bool HandleCommand(int id, int code);
    KindValues &Current() { return values_[kind_]; }
    void ShowKind();
    // The current kind's frame by the USB group's size index; false (0x0) for an
    // index outside the table.
    bool FrameSize(int *width, int *height);
    void KeepBandInside();
    void UpdateEnabling();
    void ReadColourByte(int id, int32_t *colour, int byte);
    bool LoadFont();

    COskaOsdContext *osd_ = nullptr;
    COskaUsbContext *usb_ = nullptr;
    int usbOsd_ = 0;
    int kind_ = COskaOsdContext::kH264;
    int flags_ = 0;
    int frameHeight_ = 0, room_ = 0;  // of the current kind; the room is below the band
    KindValues values_[2];
    uint8_t fontEncFmt_ = 0, fontH264Size_ = 0, fontMjpegSize_ = 0;
    char fontPath_[kContextText] = {};
    bool showing_ = false;  // the controls are being filled from the working copies
};

}  // namespace oska
