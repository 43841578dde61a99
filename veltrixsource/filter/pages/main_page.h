// The Main property page: capture source, raw-stream dump, USB encoder settings
// and the file source, edited as working copies of the settings groups.
#pragma once
#include "oska_page.h"
#include "registry_context.h"

#include <dbt.h>

// Forward declarations suffice for the pointer members; code that calls through them needs the
// full definitions.
struct IOskaVersion;

namespace oska {

struct IOskaFrameSourceControl;

// References to the filter are held from OnConnect to OnDisconnect, and the device notification
// from OnInitDialog to OnDestroy. The settings members outlive the dialog window, which lets
// changes be applied after it is gone.
class COskaMainPage final : public COskaPage {
public:
    static dsb::CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
    explicit COskaMainPage(IUnknown *outer);

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    INT_PTR OnInitDialog() override;
    INT_PTR OnHScroll(WPARAM wp, LPARAM lp) override;
    INT_PTR OnCommand(WPARAM wp, LPARAM lp) override;
    INT_PTR OnDrawItem(WPARAM wp, LPARAM lp) override;
    void OnDestroy() override;

private:
    bool OnMainCommand(int id, int code);
    bool OnUsbCommand(int id, int code);
    bool OnFileCommand(int id, int code);
    void UpdateEnabling();
    int ComputeIconState();
    int SelectedIndex(int id);

    IOskaVersion *version_ = nullptr;
    // Stays null when the filter does not offer the interface, so test it before use.
    IOskaFrameSourceControl *control_ = nullptr;
    int source_ = kSourceStream, outputEnable_ = 0, outputMask_ = 0;
    // The two sizes are combo positions, while format, frame rate and GOP are values found through
    // tables.
    int format_ = 0, frameRate_ = 0, h264Size_ = 0, h264Bitrate_ = 0, h264Gop_ = 0, mjpegSize_ = 0;
    int mjpegQuality_ = 0, osd_ = 0, osdDefault_ = 0, appendHeader_ = 1, audioEncType_ = 0;
    // The sample rate is a position, so 0 means 48000; the channel number is a real count.
    int audioSampleRate_ = 0, audioChannelNum_ = 2, ainLevel_ = 0;
    int iconState_ = 1;  // 0 camera present, 1 absent or not the USB source
    char outputDirList_[kContextText] = {};
    char fileList_[kContextText] = {};
    int fileFrameRate_ = 0;
    HDEVNOTIFY notify_ = nullptr;
};

}  // namespace oska
