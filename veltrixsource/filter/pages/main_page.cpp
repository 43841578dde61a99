/*
 * Runs a property page that edits working copies of the shared settings. Connecting copies the
 * settings into members under the context lock, activation fills the dialog from them, and command
 * handlers update them and mark the page dirty. Applying writes them back under the same lock and
 * asks the connected filter for a new frame source when the source or the format differs from what
 * was stored. The camera icon has its own path: it is set from an enumeration at start and
 * whenever controls are enabled anew, and from device messages in between.
 */
#include "main_page.h"

#include "classfactory.h"
#include "frame_source_control.h"
#include "guids.h"
#include "res/page_resources.h"
#include "src_filter_interfaces.h"
#include "usb_presence.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace oska {

namespace {

// The texts run parallel to the first six entries of kFormatValues, so position 3, H264 + AAC, is
// stored as 4.
const char *const kFormatTexts[] = {"H264", "MJPEG", "H264 + MJPEG", "H264 + AAC", "H264 + PCM", "H264 + MJPG + AAC"};
// Positions 0..6; the last value has no text.
const int kFormatValues[] = {0, 1, 2, 4, 5, 6, 7};
// Guards the indexing of kFormatValues and kFormatAudioEnc, so it must match the length of both.
constexpr int kFormatPositions = 7;
// By the format's position: bit 0 H.264 controls, bit 1 MJPEG controls, bit 2 audio.
const int kFormatEnable[] = {1, 2, 11, 13, 13, 15, 0};
// Choosing a format also sets the audio encoder type: position 4, H264 + PCM, gives 1 and the
// others 0.
const int kFormatAudioEnc[] = {0, 0, 0, 0, 1, 0, 0};
// By the format's value 0..6.
const int kAppendHeaderByFormat[] = {0, 0, 1, 1, 1, 1, 1};

const char *const kFrameRateTexts[] = {"0", "10", "20", "30", "40", "50", "60"};
// Must stay parallel to the texts above. A stored rate that is not listed, such as 25, has no
// position.
const int kFrameRateValues[] = {0, 10, 20, 30, 40, 50, 60};
// The setting holds the position itself and there is no value table, so reordering these texts
// would change the meaning of stored settings. The MJPEG sizes and the audio rates work the same
// way.
const char *const kH264SizeTexts[] = {
    "1920x1080", "1280x720", "640x480 or 720x480", "704x576", "704x480", "704x288", "704x240", "352x576", "352x480",
    "352x288",   "352x240"};
const char *const kGopTexts[] = {"Default", "16", "32", "48", "64", "80", "96", "112", "128"};
const int kGopValues[] = {0, 16, 32, 48, 64, 80, 96, 112, 128};
const char *const kMjpegSizeTexts[] = {"640x480 or 720x480",
                                       "640x576",
                                       "640x288",
                                       "352x576",
                                       "352x480",
                                       "352x288",
                                       "352x240",
                                       "320x240",
                                       "720x576",
                                       "704x576",
                                       "704x480"};
const char *const kQualityTexts[] = {"Worst", "Normal", "Good", "Best", "Custom"};
// Custom has no entry here, since it stands for a number that is none of these.
const int kQualityValues[] = {10, 50, 90, 100};
// Equals the length of kQualityValues, so a position from 0 up to but not including it may index
// that table.
constexpr int kQualityCustom = 4;
const char *const kAudioRateTexts[] = {"48000", "24000", "12000", "32000", "16000", "8000", "44100"};
const char *const kChannelTexts[] = {"2"};
const int kChannelValues[] = {2};

// An interface path has # between its parts where an instance identifier has a backslash, so
// device messages need this second spelling.
constexpr const wchar_t *kCameraInterface = L"USB#Vid_4255&Pid_0001";
const GUID kUsbDeviceClass = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Converts a stored value to a combo position. The first match wins, and -1 means that the value
// is not in the table.
template <size_t N>
int PositionOf(const int (&values)[N], int value)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return -1;
}

// The reverse of PositionOf. A position outside the table, including the -1 of a combo without a
// selection, gives the fallback; the command handler passes the current setting there, so that it
// stays as it was.
template <size_t N>
int ValueAt(const int (&values)[N], int position, int fallback)
{
    return position >= 0 && static_cast<size_t>(position) < N ? values[position] : fallback;
}

// Taking the array by reference lets the compiler deduce its length; a plain pointer would not
// compile.
template <size_t N>
constexpr int CountOf(const char *const (&)[N])
{
    return static_cast<int>(N);
}

// Pairs of control id and bit number in the output mask. Bit 31 is the sign bit of the stored int,
// which is why the mask is cast to unsigned before it is shifted or combined.
const int kMaskChecks[][2] = {
    {IDC_OUT_H264, 0}, {IDC_OUT_MJPEG, 1}, {IDC_OUT_AAC, 2}, {IDC_OUT_PCM, 3}, {IDC_OUT_TS, 31}};

}  // namespace

// The allocation does not throw: when memory runs out the result is null and hr, if given,
// receives E_OUTOFMEMORY.
dsb::CUnknown *COskaMainPage::CreateInstance(IUnknown *outer, HRESULT *hr)
{
    auto *page = new (std::nothrow) COskaMainPage(outer);
    if (hr)
        *hr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

COskaMainPage::COskaMainPage(IUnknown *outer) : COskaPage(outer, kMainPage) {}

// The version interface is required and its absence fails the connection, while the rebuild
// interface is optional. A successful QueryInterface adds a reference, which OnDisconnect gives
// back.
HRESULT COskaMainPage::OnConnect(IUnknown *object)
{
    HRESULT hr = COskaPage::OnConnect(object);
    if (FAILED(hr))
        return hr;
    hr = object->QueryInterface(IID_IOskaVersion, reinterpret_cast<void **>(&version_));
    if (FAILED(hr)) {
        version_ = nullptr;
        return hr;
    }
    // The filter this page edits rebuilds its own frame source after a change.
    if (FAILED(object->QueryInterface(IID_IOskaFrameSourceControl, reinterpret_cast<void **>(&control_))))
        control_ = nullptr;
    // One lock spans the whole copy, so the members form one snapshot of the three groups with
    // respect to writers that take the same lock.
    ContextLock lock;
    COskaMainContext *main = GetMainContext();
    COskaUsbContext *usb = GetUsbContext();
    COskaFileContext *file = GetFileContext();
    source_ = main->GetSource();
    outputEnable_ = main->GetOutputEnable();
    outputMask_ = main->GetOutputMask();
    CopyBounded(outputDirList_, sizeof outputDirList_, main->GetOutputDirList());
    format_ = usb->format;
    frameRate_ = usb->frameRate;
    h264Size_ = usb->h264Size;
    h264Bitrate_ = usb->h264Bitrate;
    h264Gop_ = usb->h264Gop;
    mjpegSize_ = usb->mjpegSize;
    mjpegQuality_ = usb->mjpegQuality;
    osd_ = usb->osd;
    osdDefault_ = usb->osdDefault;
    appendHeader_ = usb->GetAppendHeader();
    audioEncType_ = usb->audioEncType;
    audioSampleRate_ = usb->audioSampleRate;
    audioChannelNum_ = usb->audioChannelNum;
    ainLevel_ = usb->ainLevel;
    CopyBounded(fileList_, sizeof fileList_, file->GetFileNameList());
    fileFrameRate_ = file->GetFileFrameRate();
    return S_OK;
}

// Either pointer can be null after a partly failed connection, and clearing both makes a repeated
// call do nothing.
HRESULT COskaMainPage::OnDisconnect()
{
    if (version_)
        version_->Release();
    version_ = nullptr;
    if (control_)
        control_->Release();
    control_ = nullptr;
    return S_OK;
}

// Gives 0 just when USB is the selected source and the camera is found; for another source the
// device enumeration is skipped.
int COskaMainPage::ComputeIconState()
{
    if (source_ != kSourceUsb)
        return 1;
    return IsUsbCameraPresent() == 1 ? 0 : 1;
}

INT_PTR COskaMainPage::OnInitDialog()
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceClass;
    // Registering before the camera is first looked up leaves no gap in which an arrival or
    // removal could go unnoticed. OnDestroy must end the registration.
    notify_ = RegisterDeviceNotificationW(Window(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!notify_)
        return FALSE;
    iconState_ = ComputeIconState();
    return COskaPage::OnInitDialog();
}

void COskaMainPage::OnDestroy()
{
    if (notify_)
        UnregisterDeviceNotification(notify_);
    notify_ = nullptr;
}

HRESULT COskaMainPage::OnActivate()
{
    COskaPage::OnActivate();
    // The query is told 64 while the buffer has 65 bytes, so the terminator written at index 64
    // closes the text even when all the others are filled. A failed query shows an empty text.
    char version[65] = {};
    if (version_ && SUCCEEDED(version_->GetVersion(version, 64)))
        version[64] = 0;
    else
        version[0] = 0;
    SetDlgItemTextA(Window(), IDC_BUILD, version);

    const char *names[8];
    // Limited to the eight slots of names. When the stored source is not among the available ones,
    // sourcePos stays 0 and the first entry is shown, but source_ keeps its value until the user
    // chooses.
    int sourceCount = GetSourceCount() < 8 ? GetSourceCount() : 8, sourcePos = 0;
    for (int i = 0; i < sourceCount; ++i) {
        names[i] = GetSourceName(GetAvailableSource(i));
        if (GetAvailableSource(i) == source_)
            sourcePos = i;
    }
    FillCombo(IDC_SOURCE, names, sourceCount, sourcePos);
    SetCheck(IDC_OUTPUT_ENABLE, outputEnable_ != 0);
    for (const auto &m : kMaskChecks)
        SetCheck(m[0], (static_cast<unsigned>(outputMask_) >> m[1]) & 1u);
    FillComboList(IDC_OUTPUT_DIR, outputDirList_);

    FillCombo(IDC_FORMAT, kFormatTexts, CountOf(kFormatTexts), PositionOf(kFormatValues, format_));
    FillCombo(IDC_FRAMERATE, kFrameRateTexts, CountOf(kFrameRateTexts), PositionOf(kFrameRateValues, frameRate_));
    FillCombo(IDC_H264_SIZE, kH264SizeTexts, CountOf(kH264SizeTexts), h264Size_);
    SetEditInt(IDC_H264_BITRATE, h264Bitrate_);
    FillCombo(IDC_H264_GOP, kGopTexts, CountOf(kGopTexts), PositionOf(kGopValues, h264Gop_));
    FillCombo(IDC_MJPEG_SIZE, kMjpegSizeTexts, CountOf(kMjpegSizeTexts), mjpegSize_);
    // A stored quality of 90 selects Good at position 2; 75 is no preset, so the combo shows
    // Custom and the edit shows the number.
    int quality = PositionOf(kQualityValues, mjpegQuality_);
    FillCombo(IDC_MJPEG_QUALITY, kQualityTexts, CountOf(kQualityTexts), quality < 0 ? kQualityCustom : quality);
    SetEditInt(IDC_MJPEG_QUALITY_EDIT, mjpegQuality_);
    SetCheck(IDC_OSD, osd_ != 0);
    SetCheck(IDC_OSD_DEFAULT, osdDefault_ != 0);
    SetCheck(IDC_HEADER, appendHeader_ != 0);
    FillCombo(IDC_AUDIO_RATE, kAudioRateTexts, CountOf(kAudioRateTexts), audioSampleRate_);
    FillCombo(IDC_AUDIO_CHANNELS, kChannelTexts, CountOf(kChannelTexts), PositionOf(kChannelValues, audioChannelNum_));
    HWND level = GetDlgItem(Window(), IDC_AIN_LEVEL);
    // The range goes first, because a trackbar limits a new position to the range it has at that
    // moment.
    SendMessageA(level, TBM_SETRANGE, TRUE, MAKELPARAM(0, 64));
    SendMessageA(level, TBM_SETPOS, TRUE, ainLevel_);

    FillComboList(IDC_FILE, fileList_);
    SetEditInt(IDC_FILE_RATE, fileFrameRate_);
    COskaPage::OnActivate();
    // Comes after the filling, since it reads the selection of the quality combo.
    UpdateEnabling();
    return S_OK;
}

// Numbers and switches reach their members as they change, but the two lists are collected only
// here and in OnApplyChanges.
HRESULT COskaMainPage::OnDeactivate()
{
    // The lists live in the dialog; keep them for an Apply after it is gone.
    JoinCombo(IDC_OUTPUT_DIR, outputDirList_, sizeof outputDirList_);
    JoinCombo(IDC_FILE, fileList_, sizeof fileList_);
    return COskaPage::OnDeactivate();
}

// Sets the wide USB range first and the ranges that depend on the format after it, so the later
// calls decide where they overlap. Ranges are given by first and last control id, so the order of
// the ids in the resource header matters.
void COskaMainPage::UpdateEnabling()
{
    EnableRange(IDC_OUT_H264, IDC_OUT_TS, outputEnable_ != 0);
    EnableRange(IDC_OUTPUT_DIR, IDC_OUTPUT_DIR, outputEnable_ != 0);
    bool usb = source_ == kSourceUsb;
    EnableRange(IDC_USB_GROUP, IDC_REBOOT, usb);
    iconState_ = ComputeIconState();
    HWND icon = GetDlgItem(Window(), IDC_USB_ICON);
    ShowWindow(icon, usb ? SW_SHOW : SW_HIDE);
    if (usb) {
        InvalidateRect(icon, nullptr, TRUE);
        // Format 4 is at position 3 and gives 13, which turns the H.264 and audio controls on and
        // the MJPEG controls off. A format without a position gives 0 and turns all three off.
        int bits = ValueAt(kFormatEnable, PositionOf(kFormatValues, format_), 0);
        EnableRange(IDC_H264_LABEL, IDC_H264_GOP, bits & 1);
        EnableRange(IDC_MJPEG_LABEL, IDC_MJPEG_QUALITY_EDIT, bits & 2);
        EnableRange(IDC_AUDIO_LABEL, IDC_AIN_LEVEL, bits & 4);
        // Under a preset the number only mirrors the combo, so its edit is switched off again
        // after the range call has enabled it.
        if ((bits & 2) && SelectedIndex(IDC_MJPEG_QUALITY) != kQualityCustom)
            EnableRange(IDC_MJPEG_QUALITY_EDIT, IDC_MJPEG_QUALITY_EDIT, false);
    }
    // This build has no file source.
    ShowRange(IDC_FILE_GROUP, IDC_FILE_RATE, false);
}

// Windows answers CB_ERR, which is -1, when nothing is selected, so a negative position has to be
// expected.
int COskaMainPage::SelectedIndex(int id)
{
    return static_cast<int>(SendDlgItemMessageA(Window(), id, CB_GETCURSEL, 0, 0));
}

// Offers the command to the three groups in turn and stops at the first that takes it. A handler
// answers true when the command counts as a change, and that alone marks the page dirty.
INT_PTR COskaMainPage::OnCommand(WPARAM wp, LPARAM)
{
    int id = LOWORD(wp), code = HIWORD(wp);
    if (!OnMainCommand(id, code) && !OnUsbCommand(id, code) && !OnFileCommand(id, code))
        return 0;
    SetDirty();
    return TRUE;
}

bool COskaMainPage::OnMainCommand(int id, int code)
{
    if (id == IDC_SOURCE && code == CBN_SELCHANGE) {
        // The list holds available sources only, so its position is translated to a source kind. A
        // kind out of range is refused before it can replace source_.
        int kind = GetAvailableSource(SelectedIndex(IDC_SOURCE));
        if (kind < 0 || kind > kSourceStream)
            return false;
        source_ = kind;
        UpdateEnabling();
        return true;
    }
    if (code == BN_CLICKED && id == IDC_OUTPUT_ENABLE) {
        outputEnable_ = GetCheck(id) ? 1 : 0;
        UpdateEnabling();
        return true;
    }
    for (const auto &m : kMaskChecks)
        if (code == BN_CLICKED && id == m[0]) {
            // With a mask of 5, switching MJPEG on gives 7, and switching H264 off gives 4.
            unsigned bit = 1u << m[1], mask = static_cast<unsigned>(outputMask_);
            outputMask_ = static_cast<int>(GetCheck(id) ? mask | bit : mask & ~bit);
            return true;
        }
    // No text is stored yet: the list is read from the combo later, so the change only has to mark
    // the page dirty.
    if (id == IDC_OUTPUT_DIR && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE))
        return true;
    // The helper's answer is passed on, so a browse that yields false leaves the page unchanged.
    if (id == IDC_OUTPUT_LOAD && code == BN_CLICKED)
        return BrowseFolder(IDC_OUTPUT_DIR);
    return false;
}

bool COskaMainPage::OnUsbCommand(int id, int code)
{
    if (code == CBN_SELCHANGE) {
        int pos = SelectedIndex(id);
        switch (id) {
        case IDC_FORMAT:
            // Checked before the format tables are indexed. A choice also overwrites the audio
            // type and the header switch: position 5 stores format 6, audio type 0 and header 1.
            if (pos < 0 || pos >= kFormatPositions)
                return false;
            format_ = kFormatValues[pos];
            audioEncType_ = kFormatAudioEnc[pos];
            // This table goes by value, not by position. Format 7 lies outside it and keeps the
            // header switch as it is.
            if (format_ >= 0 && format_ < 7)
                appendHeader_ = kAppendHeaderByFormat[format_];
            SetCheck(IDC_HEADER, appendHeader_ != 0);
            UpdateEnabling();
            return true;
        case IDC_FRAMERATE: frameRate_ = ValueAt(kFrameRateValues, pos, frameRate_); return true;
        // A size has no value table, so the position is stored directly; without a selection the
        // old size stays.
        case IDC_H264_SIZE: h264Size_ = pos < 0 ? h264Size_ : pos; return true;
        case IDC_H264_GOP: h264Gop_ = ValueAt(kGopValues, pos, h264Gop_); return true;
        case IDC_MJPEG_SIZE: mjpegSize_ = pos < 0 ? mjpegSize_ : pos; return true;
        case IDC_AUDIO_RATE: audioSampleRate_ = pos < 0 ? audioSampleRate_ : pos; return true;
        case IDC_AUDIO_CHANNELS: audioChannelNum_ = ValueAt(kChannelValues, pos, audioChannelNum_); return true;
        case IDC_MJPEG_QUALITY:
            // Custom brings no value of its own: the current number stays and becomes editable.
            if (pos == kQualityCustom) {
                EnableRange(IDC_MJPEG_QUALITY_EDIT, IDC_MJPEG_QUALITY_EDIT, true);
            } else if (pos >= 0 && pos < kQualityCustom) {
                mjpegQuality_ = kQualityValues[pos];
                SetEditInt(IDC_MJPEG_QUALITY_EDIT, mjpegQuality_);
                EnableRange(IDC_MJPEG_QUALITY_EDIT, IDC_MJPEG_QUALITY_EDIT, false);
            }
            return true;
        default: return false;
        }
    }
    if (code == EN_CHANGE && id == IDC_H264_BITRATE) {
        GetEditInt(id, &h264Bitrate_);
        return true;
    }
    if (code == EN_CHANGE && id == IDC_MJPEG_QUALITY_EDIT) {
        GetEditInt(id, &mjpegQuality_);
        // A typed number that equals a preset selects that preset and locks the edit: 50 moves the
        // combo to Normal. CB_SETCURSEL sends no selection message, so the combo branch above does
        // not run for it.
        int preset = PositionOf(kQualityValues, mjpegQuality_);
        if (preset >= 0) {
            SendDlgItemMessageA(Window(), IDC_MJPEG_QUALITY, CB_SETCURSEL, preset, 0);
            EnableRange(IDC_MJPEG_QUALITY_EDIT, IDC_MJPEG_QUALITY_EDIT, false);
        }
        return true;
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_OSD: osd_ = GetCheck(id); return true;
        case IDC_OSD_DEFAULT: osdDefault_ = GetCheck(id); return true;
        case IDC_HEADER: appendHeader_ = GetCheck(id); return true;
        case IDC_REBOOT: return true;
        default: return false;
        }
    }
    return false;
}

// Stores only the frame rate at once; an edited file list is merely reported as a change and
// collected later.
bool COskaMainPage::OnFileCommand(int id, int code)
{
    if (id == IDC_FILE && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE))
        return true;
    if (id == IDC_FILE_LOAD && code == BN_CLICKED)
        return BrowseFile(IDC_FILE, nullptr);
    if (id == IDC_FILE_RATE && code == EN_CHANGE) {
        GetEditInt(id, &fileFrameRate_);
        return true;
    }
    return false;
}

INT_PTR COskaMainPage::OnHScroll(WPARAM wp, LPARAM lp)
{
    HWND level = GetDlgItem(Window(), IDC_AIN_LEVEL);
    // The message carries the trackbar's handle in lp and 0 for a standard scroll bar, so other
    // senders go to the base class.
    if (lp && reinterpret_cast<HWND>(lp) == level) {
        // Kept at the end of a drag; the level alone does not make the page changed.
        if (LOWORD(wp) == TB_ENDTRACK)
            ainLevel_ = static_cast<int>(SendMessageA(level, TBM_GETPOS, 0, 0));
        return TRUE;
    }
    return COskaPage::OnHScroll(wp, lp);
}

// Once the icon's control is recognised the answer is TRUE even if nothing gets drawn, so the
// message counts as handled.
INT_PTR COskaMainPage::OnDrawItem(WPARAM wp, LPARAM lp)
{
    auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lp);
    if (wp != IDC_USB_ICON || !item)
        return 0;
    if (source_ != kSourceUsb)
        return TRUE;
    HBITMAP icons = LoadBitmapW(dsb::ModuleInstance(), MAKEINTRESOURCEW(IDB_USB_CAMERA));
    if (!icons)
        return TRUE;
    HDC mem = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(mem, icons);
    // The state selects a 16-pixel column: x is 0 when the camera is present and 16 otherwise, in
    // the row that starts at y 16. Magenta pixels are left out.
    GdiTransparentBlt(item->hDC, 0, 0, 16, 16, mem, iconState_ * 16, 16, 16, 16, RGB(255, 0, 255));
    // The bitmap has to leave the device context first, because GDI cannot delete one that is
    // still selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(icons);
    return TRUE;
}

INT_PTR COskaMainPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Some device events carry no data, hence the test of lp. The common header is read first,
    // since its type tells whether the larger structure may be read.
    if (msg == WM_DEVICECHANGE && lp) {
        auto *hdr = reinterpret_cast<const DEV_BROADCAST_HDR *>(lp);
        if (hdr->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto *dev = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lp);
            if (std::wcsstr(dev->dbcc_name, kCameraInterface)) {
                // Starts from the current state, so an event other than arrival or completed
                // removal changes nothing while USB is the source.
                int state = iconState_;
                if (source_ != kSourceUsb)
                    state = 1;
                else if (wp == DBT_DEVICEARRIVAL)
                    state = 0;
                else if (wp == DBT_DEVICEREMOVECOMPLETE)
                    state = 1;
                if (state != iconState_) {
                    iconState_ = state;
                    InvalidateRect(GetDlgItem(hwnd, IDC_USB_ICON), nullptr, TRUE);
                }
            }
            return TRUE;
        }
    }
    return COskaPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

HRESULT COskaMainPage::OnApplyChanges()
{
    // With a window the combos hold the latest lists; without one the copies made by OnDeactivate
    // are used.
    if (Window()) {
        JoinCombo(IDC_OUTPUT_DIR, outputDirList_, sizeof outputDirList_);
        JoinCombo(IDC_FILE, fileList_, sizeof fileList_);
    }
    bool rebuild;
    {
        // The inner block ends this lock before the filter is called, so the settings are not held
        // while the filter waits for its own lock.
        ContextLock lock;
        COskaMainContext *main = GetMainContext();
        COskaUsbContext *usb = GetUsbContext();
        COskaFileContext *file = GetFileContext();
        // The comparison has to come before SetSource, which overwrites the old value; the format
        // below follows the same order. Other settings do not ask for a rebuild.
        rebuild = main->GetSource() != source_;
        main->SetSource(source_);
        main->SetOutputEnable(outputEnable_);
        main->SetOutputMask(outputMask_);
        main->SetOutputDir(outputDirList_);
        rebuild = rebuild || usb->format != format_;
        usb->format = format_;
        usb->frameRate = frameRate_;
        usb->h264Size = h264Size_;
        usb->h264Bitrate = h264Bitrate_;
        usb->h264Gop = h264Gop_;
        usb->mjpegSize = mjpegSize_;
        usb->mjpegQuality = mjpegQuality_;
        usb->osd = osd_;
        usb->osdDefault = osdDefault_;
        usb->appendHeader = appendHeader_;
        usb->audioEncType = audioEncType_;
        usb->audioSampleRate = audioSampleRate_;
        usb->audioChannelNum = audioChannelNum_;
        usb->ainLevel = ainLevel_;
        file->SetFileNameList(fileList_);
        file->SetFileFrameRate(fileFrameRate_);
    }
    // The filter's lock keeps the rebuild apart from its worker: a running filter
    // rebuilds when it next stops.
    if (rebuild && control_)
        control_->RebuildFrameSource();
    // The settings are stored by now, so the answer does not depend on the result of the rebuild.
    return S_OK;
}

}  // namespace oska
