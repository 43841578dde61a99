/*
 * Edits a source filter's settings through IVeltrixSrcFilter6, using member fields as working
 * copies between the filter and the dialog. OnConnect reads the filter into the fields, OnActivate
 * shows them, ReadControls takes them back from the controls, and OnApplyChanges sends them to the
 * filter. Leaving the page also reads the controls, so edits outlast the dialog without reaching
 * the filter. The tracking_ flag separates the user's edits from the page's own filling of the
 * controls and must be zero while OnActivate runs.
 */
#include "setting_page.h"

#include "classfactory.h"
#include "oska_page.h"
#include "res/page_resources.h"

#include <commctrl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace oska {

namespace {

// The position in the video and audio tables is the codec value itself, so the order must not
// change.
const char *const kVideoTexts[] = {"NONE", "MPEG4", "MJPEG", "H.264"};
const char *const kAudioTexts[] = {"NONE", "G.711 A", "G.711 MU", "AAC", "AMR", "ADPCM"};
// Sample rates and both protocol tables count from 1: value 1 is "8K" here. OnActivate subtracts
// the 1 and ReadControls adds it back.
const char *const kSampleRateTexts[] = {"8K", "11.025K", "12K", "16K", "22.05K", "24K", "32K", "44.1K", "48K"};
const char *const kProtocolTexts[] = {"RTSP(RTP over UDP)", "RTSP(RTP over TCP)", "RTSP(Tunnel over HTTP)",
                                      "MJPEG over HTTP", "MJPEG over HTTPS"};
const char *const kInboundProtocolTexts[] = {"Inbound Audio Over HTTP", "Inbound Audio Over HTTPS",
                                             "Inbound Audio Over RTP"};

// Takes the size from the array's type, so a count cannot drift from its table; a plain pointer
// does not compile.
template <size_t N>
constexpr int CountOf(const char *const (&)[N])
{
    return static_cast<int>(N);
}

constexpr int kTextLimit = 63;  // the filter's text fields hold 63 characters
// Bounds the allocation in OnConnect, whatever count the filter reports.
constexpr int kMaxMicrophones = 256;

// Edits and how many characters each takes: the texts their field, the numbers
// what their values need.
const int kEditLimits[][2] = {
    {IDC_SETTING_USERNAME, kTextLimit},
    {IDC_SETTING_PASSWORD, kTextLimit},
    {IDC_SETTING_FILENAME, kTextLimit},
    {IDC_SETTING_SRTPKEY, kTextLimit},
    {IDC_SETTING_WIDTH, 5},
    {IDC_SETTING_HEIGHT, 5},
    {IDC_SETTING_FRAMERATE, 8},
    {IDC_SETTING_CHANNELS, 2},
    {IDC_SETTING_PORT, 5},
    {IDC_SETTING_INBOUND_PORT, 5},
    {IDC_SETTING_MIC_VOLUME, 3},
};

// A decimal fraction that fills the text; false, and *value unchanged, otherwise.
bool ParseFraction(const char *text, float *value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", which the finite check refuses. "29.97" passes, while
    // "30fps" fails because text is left after the number.
    if (end == text || *end || errno == ERANGE || !std::isfinite(v))
        return false;
    *value = static_cast<float>(v);
    return true;
}

// A host in the one form the address control shows: four decimal parts 0..255
// without leading zeros.
bool DottedAddress(const char *host, BYTE parts[4])
{
    unsigned v[4];
    char tail;
    if (std::sscanf(host, "%3u.%3u.%3u.%3u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (v[i] > 255)
            return false;
        parts[i] = static_cast<BYTE>(v[i]);
    }
    char again[16];
    std::snprintf(again, sizeof again, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return std::strcmp(again, host) == 0;
}

}  // namespace

dsb::CUnknown *CVeltrixSettingPage::CreateInstance(IUnknown *outer, HRESULT *hr)
{
    auto *page = new (std::nothrow) CVeltrixSettingPage(outer);
    // The caller may pass no hr; the null return then is the only sign of a failed allocation.
    if (hr)
        *hr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

CVeltrixSettingPage::CVeltrixSettingPage(IUnknown *outer)
    : dsb::CBasePropertyPage(outer, IDD_SETTING_PAGE, IDS_SETTING_TITLE)
{
    // The address control's class comes with the common controls.
    COskaPage::InitPageControls();
}

CVeltrixSettingPage::~CVeltrixSettingPage()
{
    // Unlike a plain memset, this call is not optimized away, although the fields are not read
    // again. It keeps the secrets out of freed memory.
    SecureZeroMemory(&password_, sizeof password_);
    SecureZeroMemory(&srtpKey_, sizeof srtpKey_);
    FreeMicrophones();
    if (settings_)
        settings_->Release();
}

// Resets pointer and count together, so the loops over mics_ find nothing afterwards, and a
// repeated call does no harm.
void CVeltrixSettingPage::FreeMicrophones()
{
    delete[] mics_;
    mics_ = nullptr;
    micCount_ = 0;
}

HRESULT CVeltrixSettingPage::OnConnect(IUnknown *object)
{
    if (!object)
        return E_POINTER;
    // A connection that is still held is given up first, so its reference is not lost when the
    // pointer is overwritten.
    if (settings_)
        settings_->Release();
    settings_ = nullptr;
    if (FAILED(object->QueryInterface(IID_IVeltrixSrcFilter6, reinterpret_cast<void **>(&settings_)))) {
        settings_ = nullptr;
        return E_NOINTERFACE;
    }
    if (!settings_)
        return E_FAIL;
    // The texts: a getter that fails leaves the field empty.
    auto readText = [](HRESULT (STDMETHODCALLTYPE IVeltrixSrcFilter6::*get)(char *, int *), IVeltrixSrcFilter6 *s,
                       Text *field) {
        // The buffer is as large as a Text field: 63 characters and the terminator. Writing the
        // last byte as zero bounds strlen even if a getter fills the whole buffer.
        char buffer[64] = {};
        int capacity = sizeof buffer;
        if (FAILED((s->*get)(buffer, &capacity)))
            buffer[0] = 0;
        buffer[kTextLimit] = 0;
        std::memcpy(field->text, buffer, sizeof field->text);
        field->length = static_cast<int>(std::strlen(field->text));
    };
    readText(&IVeltrixSrcFilter6::GetUserName, settings_, &userName_);
    readText(&IVeltrixSrcFilter6::GetFileName, settings_, &fileName_);
    settings_->GetProtocol(&protocol_);
    readText(&IVeltrixSrcFilter6::GetHost, settings_, &host_);
    settings_->GetPort(&port_);
    settings_->GetVideoCodec(&videoCodec_);
    settings_->GetAudioCodec(&audioCodec_);
    settings_->GetVideoSize(&width_, &height_);
    settings_->GetSampleRate(&sampleRate_);
    settings_->GetChannels(&channels_);
    settings_->GetFrameRate(&frameRate_);
    settings_->GetSRTPEnable(&srtpEnable_);
    readText(&IVeltrixSrcFilter6::GetSRTPKey, settings_, &srtpKey_);
    settings_->GetInboundPort(&inboundPort_);
    settings_->GetInboundStreaming(&inboundOn_);
    settings_->GetInboundAudioType(&inboundType_);
    settings_->GetInboundProtocol(&inboundProtocol_);
    FreeMicrophones();
    int count = 0;
    // A failed or negative count is treated as no microphones, before it can reach the array
    // allocation.
    if (FAILED(settings_->GetMicCount(&count)) || count < 0)
        count = 0;
    if (count > kMaxMicrophones)
        count = kMaxMicrophones;
    if (count > 0) {
        // The trailing parentheses zero the entries. If the allocation or the list call fails, the
        // page goes on without microphones and still connects.
        mics_ = new (std::nothrow) MicDeviceInfo[count]();
        if (mics_ && SUCCEEDED(settings_->GetMicList(mics_, count))) {
            micCount_ = count;
            // Each name goes to the combo as a C string, so it is terminated here whatever the
            // filter wrote.
            for (int i = 0; i < count; ++i)
                mics_[i].name[sizeof mics_[i].name - 1] = 0;
        } else {
            FreeMicrophones();
        }
    }
    // The earlier choice is kept by position if the new list is long enough; otherwise the first
    // microphone is taken.
    if (selectedMic_ < 0 || selectedMic_ >= micCount_)
        selectedMic_ = 0;
    // The volume belongs to one microphone, so it can be read only after the list and the
    // selection are settled.
    if (micCount_ > 0)
        settings_->GetMicVolume(&micVolume_, &mics_[selectedMic_]);
    // A password typed for another object is not this one's.
    SecureZeroMemory(&password_, sizeof password_);
    // Cleared together with the text; otherwise the next Apply would send an empty password to the
    // new object.
    passwordTyped_ = false;
    tracking_ = 0;
    return S_OK;
}

HRESULT CVeltrixSettingPage::OnDisconnect()
{
    if (settings_)
        settings_->Release();
    // A null pointer makes a later OnApplyChanges answer E_POINTER, and keeps the destructor from
    // releasing the filter twice.
    settings_ = nullptr;
    FreeMicrophones();
    return S_OK;
}

void CVeltrixSettingPage::ShowText(int id, const Text &field) { SetDlgItemTextA(Window(), id, field.text); }

void CVeltrixSettingPage::ReadText(int id, Text *field)
{
    char buffer[kTextLimit + 1] = {};
    GetDlgItemTextA(Window(), id, buffer, sizeof buffer);
    // Copies the whole zero-filled buffer, so no tail of a longer earlier text stays behind the
    // new one.
    std::memcpy(field->text, buffer, sizeof buffer);
    field->length = static_cast<int>(std::strlen(field->text));
    // The password and the SRTP key pass through this stack buffer.
    SecureZeroMemory(buffer, sizeof buffer);
}

void CVeltrixSettingPage::ShowHost()
{
    HWND control = GetDlgItem(Window(), IDC_SETTING_HOST);
    BYTE parts[4];
    // A host name, or anything else the control cannot show, leaves it blank.
    if (DottedAddress(host_.text, parts))
        SendMessageA(control, IPM_SETADDRESS, 0, MAKEIPADDRESS(parts[0], parts[1], parts[2], parts[3]));
    else
        SendMessageA(control, IPM_CLEARADDRESS, 0, 0);
}

void CVeltrixSettingPage::ReadHost()
{
    HWND control = GetDlgItem(Window(), IDC_SETTING_HOST);
    // Blank: the user entered no address, and the host stays what it was.
    if (SendMessageA(control, IPM_ISBLANK, 0, 0))
        return;
    DWORD address = 0;
    SendMessageA(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    // The control packs the address with its first part in the highest byte, so the macros take
    // the parts out in reading order.
    std::snprintf(host_.text, sizeof host_.text, "%u.%u.%u.%u", static_cast<unsigned>(FIRST_IPADDRESS(address)),
                  static_cast<unsigned>(SECOND_IPADDRESS(address)), static_cast<unsigned>(THIRD_IPADDRESS(address)),
                  static_cast<unsigned>(FOURTH_IPADDRESS(address)));
    host_.length = static_cast<int>(std::strlen(host_.text));
}

HRESULT CVeltrixSettingPage::OnActivate()
{
    HWND w = Window();
    // The limit applies to what the user types, not to text set by the program.
    for (const auto &limit : kEditLimits)
        SendDlgItemMessageA(w, limit[0], EM_LIMITTEXT, static_cast<WPARAM>(limit[1]), 0);
    // Passing -1 clears the selection, so a value the table does not know is not shown as some
    // other entry.
    auto fill = [w](int id, const char *const *texts, int count, int selected) {
        HWND c = GetDlgItem(w, id);
        SendMessageA(c, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < count; ++i)
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
        // A value without an entry leaves the combo without a selection.
        SendMessageA(c, CB_SETCURSEL,
                     selected >= 0 && selected < count ? static_cast<WPARAM>(selected) : static_cast<WPARAM>(-1), 0);
    };
    // Stored protocols start at 1: value 4 selects entry 3, "MJPEG over HTTP". The codecs below
    // are passed unchanged, as their 0 is "NONE".
    fill(IDC_SETTING_PROTOCOL, kProtocolTexts, CountOf(kProtocolTexts), protocol_ - 1);
    fill(IDC_SETTING_VIDEO, kVideoTexts, CountOf(kVideoTexts), videoCodec_);
    fill(IDC_SETTING_AUDIO, kAudioTexts, CountOf(kAudioTexts), audioCodec_);
    fill(IDC_SETTING_INBOUND_TYPE, kAudioTexts, CountOf(kAudioTexts), inboundType_);
    fill(IDC_SETTING_SAMPLERATE, kSampleRateTexts, CountOf(kSampleRateTexts), sampleRate_ - 1);

    ShowText(IDC_SETTING_USERNAME, userName_);
    // Shows only what was typed on this page since it was connected, because the filter's password
    // is not read.
    ShowText(IDC_SETTING_PASSWORD, password_);
    ShowText(IDC_SETTING_FILENAME, fileName_);
    ShowHost();
    // TRUE prints the number as signed, so a negative value keeps its sign in spite of the cast to
    // UINT.
    SetDlgItemInt(w, IDC_SETTING_PORT, static_cast<UINT>(port_), TRUE);
    SetDlgItemInt(w, IDC_SETTING_WIDTH, static_cast<UINT>(width_), TRUE);
    SetDlgItemInt(w, IDC_SETTING_HEIGHT, static_cast<UINT>(height_), TRUE);
    SetDlgItemInt(w, IDC_SETTING_CHANNELS, static_cast<UINT>(channels_), TRUE);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%3.2f", static_cast<double>(frameRate_));
    SetDlgItemTextA(w, IDC_SETTING_FRAMERATE, rate);
    CheckDlgButton(w, IDC_SETTING_SRTP, srtpEnable_ ? BST_CHECKED : BST_UNCHECKED);
    ShowText(IDC_SETTING_SRTPKEY, srtpKey_);
    SetDlgItemInt(w, IDC_SETTING_INBOUND_PORT, static_cast<UINT>(inboundPort_), TRUE);
    CheckDlgButton(w, IDC_SETTING_INBOUND_ON, inboundOn_ ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(w, IDC_SETTING_MIC_VOLUME, static_cast<UINT>(micVolume_), TRUE);
    EnableWindow(GetDlgItem(w, IDC_SETTING_SRTPKEY), srtpEnable_ != 0);

    fill(IDC_SETTING_INBOUND_PROTOCOL, kInboundProtocolTexts, CountOf(kInboundProtocolTexts), inboundProtocol_ - 1);
    HWND mic = GetDlgItem(w, IDC_SETTING_MIC);
    SendMessageA(mic, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < micCount_; ++i)
        SendMessageA(mic, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mics_[i].name));
    SendMessageA(
        mic, CB_SETCURSEL,
        selectedMic_ >= 0 && selectedMic_ < micCount_ ? static_cast<WPARAM>(selectedMic_) : static_cast<WPARAM>(-1), 0);
    // Comes last on purpose: setting an edit's text sends EN_CHANGE just as typing does. With
    // tracking already on, filling the password edit would set passwordTyped_, and Apply would
    // replace the stored password with an empty one.
    tracking_ = 1;
    return S_OK;
}

// Returns -1 when nothing is selected; ReadControls turns that into 0 for the values that count
// from 1.
int CVeltrixSettingPage::Selection(int id)
{
    return static_cast<int>(SendDlgItemMessageA(Window(), id, CB_GETCURSEL, 0, 0));
}

void CVeltrixSettingPage::ReadControls()
{
    HWND w = Window();
    if (!w)
        return;  // the dialog is gone: the fields hold what it showed last
    ReadText(IDC_SETTING_USERNAME, &userName_);
    ReadText(IDC_SETTING_PASSWORD, &password_);
    ReadText(IDC_SETTING_FILENAME, &fileName_);
    ReadText(IDC_SETTING_SRTPKEY, &srtpKey_);
    ReadHost();
    // Numbers: an edit that does not hold one keeps the value.
    const struct {
        int id;
        int *value;
    } numbers[] = {{IDC_SETTING_PORT, &port_},
                   {IDC_SETTING_WIDTH, &width_},
                   {IDC_SETTING_HEIGHT, &height_},
                   {IDC_SETTING_CHANNELS, &channels_},
                   {IDC_SETTING_INBOUND_PORT, &inboundPort_},
                   {IDC_SETTING_MIC_VOLUME, &micVolume_}};
    char text[32];
    // The result needs no check, since ParseWholeNumber leaves the value alone when it fails. An
    // empty edit or "80x" as the port keeps the previous port.
    for (const auto &n : numbers)
        if (GetDlgItemTextA(w, n.id, text, sizeof text) > 0)
            ParseWholeNumber(text, n.value);
    if (GetDlgItemTextA(w, IDC_SETTING_FRAMERATE, text, sizeof text) > 0)
        ParseFraction(text, &frameRate_);
    protocol_ = Selection(IDC_SETTING_PROTOCOL) + 1;
    sampleRate_ = Selection(IDC_SETTING_SAMPLERATE) + 1;
    inboundProtocol_ = Selection(IDC_SETTING_INBOUND_PROTOCOL) + 1;
    videoCodec_ = Selection(IDC_SETTING_VIDEO);
    audioCodec_ = Selection(IDC_SETTING_AUDIO);
    inboundType_ = Selection(IDC_SETTING_INBOUND_TYPE);
    // May become -1, for instance with an empty list; OnApplyChanges tests the range before it
    // uses this as an index.
    selectedMic_ = Selection(IDC_SETTING_MIC);
    srtpEnable_ = IsDlgButtonChecked(w, IDC_SETTING_SRTP) == BST_CHECKED;
    inboundOn_ = IsDlgButtonChecked(w, IDC_SETTING_INBOUND_ON) == BST_CHECKED;
}

HRESULT CVeltrixSettingPage::OnDeactivate()
{
    // Switched off before the dialog goes away, so later notifications do not mark the page as
    // changed. passwordTyped_ stays as it is, and a typed password can still be applied
    // afterwards.
    tracking_ = 0;
    ReadControls();
    return S_OK;
}

HRESULT CVeltrixSettingPage::OnApplyChanges()
{
    // Picks up the edits still in the controls. If the dialog is already closed, the fields saved
    // by OnDeactivate are sent instead.
    ReadControls();
    if (!settings_)
        return E_POINTER;
    // Each setter checks its value; a refused one leaves the filter's value as it was.
    IVeltrixSrcFilter6 *s = settings_;
    s->SetUserName(userName_.text, static_cast<unsigned>(userName_.length));
    // The page cannot show the stored password: only one typed here replaces it.
    if (passwordTyped_) {
        s->SetPassword(password_.text, static_cast<unsigned>(password_.length));
        // Each typed password is sent once; later Applies leave the filter's password alone until
        // the user types again.
        passwordTyped_ = false;
    }
    s->SetFileName(fileName_.text, static_cast<unsigned>(fileName_.length));
    s->SetProtocol(protocol_);
    s->SetHost(host_.text, static_cast<unsigned>(host_.length));
    s->SetPort(port_);
    s->SetVideoCodec(static_cast<unsigned>(videoCodec_));
    s->SetAudioCodec(static_cast<unsigned>(audioCodec_));
    s->SetVideoSize(width_, height_);
    s->SetSampleRate(static_cast<unsigned>(sampleRate_));
    s->SetChannels(channels_);
    s->SetFrameRate(frameRate_);
    s->SetSRTPEnable(srtpEnable_);
    s->SetSRTPKey(srtpKey_.text, static_cast<unsigned>(srtpKey_.length));
    // Both calls take a pointer into mics_, so they are skipped when no microphone is selected.
    if (selectedMic_ >= 0 && selectedMic_ < micCount_) {
        s->SetMicVolume(static_cast<unsigned>(micVolume_), &mics_[selectedMic_]);
        s->SetMicrophone(&mics_[selectedMic_]);
    }
    s->SetInboundPort(inboundPort_);
    s->SetInboundAudioType(static_cast<unsigned>(inboundType_));
    s->SetInboundStreaming(inboundOn_);
    s->SetInboundProtocol(inboundProtocol_);
    // The setters' results are not collected, so S_OK means that the values were offered, not that
    // each was accepted.
    return S_OK;
}

INT_PTR CVeltrixSettingPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_COMMAND)
        return dsb::CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
    int id = LOWORD(wp), code = HIWORD(wp);
    if (id == IDC_SETTING_SRTP && code == BN_CLICKED) {
        // Updated at the click, not only in ReadControls, so that the key's edit is enabled or
        // disabled at once.
        srtpEnable_ = IsDlgButtonChecked(hwnd, IDC_SETTING_SRTP) == BST_CHECKED;
        EnableWindow(GetDlgItem(hwnd, IDC_SETTING_SRTPKEY), srtpEnable_ != 0);
        tracking_ = 1;
    }
    // Ignores the notifications that OnActivate causes by filling the controls. SetDirty tells the
    // host that there is something to apply.
    if (tracking_) {
        if (id == IDC_SETTING_PASSWORD && code == EN_CHANGE)
            passwordTyped_ = true;
        SetDirty();
    }
    return TRUE;
}

}  // namespace oska
