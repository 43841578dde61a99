// The Setting property page: the filter's connection, codec and talk-back settings,
// read through its settings interface when the page connects and written back
// through the same setters a host calls.
#pragma once
#include "proppage.h"
#include "src_filter_interfaces.h"

namespace oska {

class CVeltrixSettingPage final : public dsb::CBasePropertyPage {
public:
    static dsb::CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
    explicit CVeltrixSettingPage(IUnknown *outer);
    ~CVeltrixSettingPage() override;

protected:
    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

private:
    struct Text {
        char text[64];
        int length;
    };
    void ReadControls();
    void ReadText(int id, Text *field);
    void ShowText(int id, const Text &field);
    void ShowHost();
    void ReadHost();
    int Selection(int id);
    void FreeMicrophones();

    int tracking_ = 0;  // changes are tracked (set once the controls are filled)
    IVeltrixSrcFilter6 *settings_ = nullptr;
    Text userName_ = {}, password_ = {};
    int protocol_ = 1;
    Text host_ = {}, fileName_ = {};
    int port_ = 0, videoCodec_ = 0, audioCodec_ = 0, width_ = 0, height_ = 0, sampleRate_ = 1, channels_ = 0;
    float frameRate_ = 0;
    int srtpEnable_ = 0;
    Text srtpKey_ = {};
    int inboundPort_ = 0, inboundOn_ = 0, inboundType_ = 0, micVolume_ = 0, inboundProtocol_ = 1;
    int micCount_ = 0, selectedMic_ = 0;
    MicDeviceInfo *mics_ = nullptr;
    // The password is never read from the filter: it is sent only once typed here.
    bool passwordTyped_ = false;
};

}  // namespace oska
