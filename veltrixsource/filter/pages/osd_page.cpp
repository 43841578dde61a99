/*
 * Edits band, logo, date and text settings for two video kinds, H.264 and MJPEG, through one set
 * of controls. Connecting copies the values of both kinds under the context lock, and the dialog
 * shows the current one. Tables tie control ids to fields, so filling the controls and handling
 * their commands run over the same rows. Changing the kind refills the controls with a flag
 * raised, so that this does not pass for user input. Applying writes both kinds back under the
 * lock.
 */
#include "osd_page.h"

#include "media_description.h"
#include "osd_files.h"
#include "res/page_resources.h"

#include <climits>
#include <cstdio>
#include <new>

namespace oska {

namespace {

using Values = COskaOsdPage::KindValues;

// A position in this list is used directly as the kind number, so the order must agree with kH264
// and kMjpeg.
const char *const kKindTexts[] = {"H.264", "MJPEG"};
const char *const kBandAlignTexts[] = {"None", "Top", "Center", "Bottom"};
const char *const kPlaceAlignTexts[] = {"None", "Left", "Center", "Right"};
// A description and a pattern, each ended by a null; the literal's own terminator adds the second
// null that closes the list.
const char kBitmapFilter[] = "Bitmap Files (*.bmp)\0*.bmp\0";

// 16-bit numbers of the current kind.
struct NumberEdit {
    int id;
    // A pointer to member names the field only; the object comes from whichever kind is current.
    int16_t Values::*field;
};
const NumberEdit kNumbers[] = {
    {IDC_OSD_BAND_HEIGHT, &Values::height}, {IDC_OSD_BAND_Y, &Values::y},         {IDC_OSD_LOGO_X, &Values::logoX},
    {IDC_OSD_LOGO_Y, &Values::logoY},       {IDC_OSD_LOGO_W, &Values::logoWidth}, {IDC_OSD_LOGO_H, &Values::logoHeight},
    {IDC_OSD_DATE_X, &Values::dateX},       {IDC_OSD_DATE_Y, &Values::dateY},     {IDC_OSD_TEXT_X, &Values::textX},
    {IDC_OSD_TEXT_Y, &Values::textY},
};

// Colours: three edits from `first`, bytes 0, 1, 2 of the colour word.
struct ColourEdits {
    // The code adds 0, 1 and 2 to this id, so the three edits of a colour need consecutive ids.
    int first;
    int32_t Values::*field;
};
const ColourEdits kColours[] = {
    {IDC_OSD_BAND_BG0, &Values::background},     {IDC_OSD_DATE_FG0, &Values::dateForeground},
    {IDC_OSD_DATE_BG0, &Values::dateBackground}, {IDC_OSD_TEXT_FG0, &Values::textForeground},
    {IDC_OSD_TEXT_BG0, &Values::textBackground},
};

// Switches in the low bits of a flags word.
struct FlagCheck {
    int id;
    int32_t Values::*field;
    unsigned bit;
};
// These words also carry an alignment in their top two bits, so a switch must change its own bit
// and nothing else.
const FlagCheck kChecks[] = {
    {IDC_OSD_USE_LOGO, &Values::flags, 1u},    {IDC_OSD_USE_DATE, &Values::flags, 2u},
    {IDC_OSD_USE_TEXT, &Values::flags, 4u},    {IDC_OSD_DATE_ON, &Values::dateFlags, 1u},
    {IDC_OSD_TIME_ON, &Values::dateFlags, 2u}, {IDC_OSD_TEXT_SIZE, &Values::textFlags, 1u},
};

// Alignments in bits 30-31 of a flags word.
struct AlignCombo {
    int id;
    int32_t Values::*field;
    const char *const *texts;
};
const AlignCombo kAligns[] = {
    {IDC_OSD_BAND_ALIGN, &Values::flags, kBandAlignTexts},
    {IDC_OSD_LOGO_ALIGN, &Values::logoFlags, kPlaceAlignTexts},
    {IDC_OSD_DATE_ALIGN, &Values::dateFlags, kPlaceAlignTexts},
    {IDC_OSD_TEXT_ALIGN, &Values::textFlags, kPlaceAlignTexts},
};

// Shifting as unsigned matters for alignments 2 and 3, which set bit 31; a signed shift could give
// a negative result.
int AlignOf(int32_t flags) { return static_cast<int>(static_cast<uint32_t>(flags) >> 30); }

// Expects an alignment from 0 to 3 and keeps the lower 30 bits: flags 5 with alignment 2 become
// 0x80000005.
int32_t WithAlign(int32_t flags, int align)
{
    return static_cast<int32_t>((static_cast<uint32_t>(flags) & 0x3FFFFFFFu) | (static_cast<uint32_t>(align) << 30));
}

// Clearing bit 2 in flags 6 leaves 4.
int32_t WithBit(int32_t flags, unsigned bit, bool on)
{
    uint32_t f = static_cast<uint32_t>(flags);
    return static_cast<int32_t>(on ? f | bit : f & ~bit);
}

// Edit lengths: 16-bit numbers with their sign, colour bytes, the text field.
constexpr int kNumberChars = 6, kColourChars = 3;

}  // namespace

dsb::CUnknown *COskaOsdPage::CreateInstance(IUnknown *outer, HRESULT *hr)
{
    auto *page = new (std::nothrow) COskaOsdPage(outer);
    if (hr)
        *hr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

COskaOsdPage::COskaOsdPage(IUnknown *outer) : COskaPage(outer, kOsdPage) {}

HRESULT COskaOsdPage::OnConnect(IUnknown *object)
{
    HRESULT hr = COskaPage::OnConnect(object);
    if (FAILED(hr))
        return hr;
    ContextLock lock;
    // Both pointers are kept after the lock is released, so later reads and writes through them
    // take the lock again.
    osd_ = GetOsdContext();
    usb_ = GetUsbContext();
    usbOsd_ = usb_->osd;
    flags_ = osd_->GetFlags();
    // Both kinds are loaded at once, so a later switch finds the other kind's values already in
    // memory.
    for (int k = 0; k < 2; ++k) {
        Values &v = values_[k];
        osd_->GetBand(k, &v.height, &v.y, &v.background, &v.flags, &v.font);
        osd_->GetLogo(k, &v.logo, &v.logoFlags, &v.logoX, &v.logoY, &v.logoWidth, &v.logoHeight);
        osd_->GetLogoPath(k, v.logoPath, sizeof v.logoPath);
        osd_->GetDate(k, &v.dateFlags, &v.dateX, &v.dateY, &v.dateForeground, &v.dateBackground);
        osd_->GetText(k, &v.textFlags, v.text, sizeof v.text, &v.textX, &v.textY, &v.textForeground, &v.textBackground);
    }
    osd_->GetFont(&fontEncFmt_, &fontH264Size_, &fontMjpegSize_);
    osd_->GetFontPath(fontPath_, sizeof fontPath_);
    return S_OK;
}

HRESULT COskaOsdPage::OnActivate()
{
    int format;
    {
        ContextLock lock;
        format = usb_ ? usb_->format : 0;
    }
    // Format 1 is MJPEG alone; the others, including those that combine both, open on H.264.
    kind_ = format == 1 ? COskaOsdContext::kMjpeg : COskaOsdContext::kH264;
    // Not active yet: filling the controls dispatches no commands.
    FillCombo(IDC_OSD_KIND, kKindTexts, 2, kind_);
    for (const AlignCombo &a : kAligns)
        FillCombo(a.id, a.texts, 4, AlignOf(Current().*a.field));
    SendDlgItemMessageA(Window(), IDC_OSD_FONT, CB_RESETCONTENT, 0, 0);
    FillComboList(IDC_OSD_FONT_FILE, fontPath_);
    for (const NumberEdit &n : kNumbers)
        SendDlgItemMessageA(Window(), n.id, EM_LIMITTEXT, kNumberChars, 0);
    for (const ColourEdits &c : kColours)
        for (int b = 0; b < 3; ++b)
            SendDlgItemMessageA(Window(), c.first + b, EM_LIMITTEXT, kColourChars, 0);
    // One less than the buffer, to leave room for the terminator.
    SendDlgItemMessageA(Window(), IDC_OSD_TEXT_STRING, EM_LIMITTEXT, sizeof Current().text - 1, 0);
    ShowKind();
    // Filling the controls is no change; the page reacts from here on.
    return COskaPage::OnActivate();
}

// Only the current kind's logo list needs collecting, because a switch of kind has already saved
// the other one.
HRESULT COskaOsdPage::OnDeactivate()
{
    // The lists live in the dialog; keep them for an Apply after it is gone.
    JoinCombo(IDC_OSD_LOGO_FILE, Current().logoPath, sizeof Current().logoPath);
    JoinCombo(IDC_OSD_FONT_FILE, fontPath_, sizeof fontPath_);
    return COskaPage::OnDeactivate();
}

void COskaOsdPage::ShowKind()
{
    // The previous flag is put back at the end instead of false, so a call made while it was
    // already raised does not lower it early.
    bool was = showing_;
    showing_ = true;
    Values &v = Current();
    int w = 0, h = 0;
    FrameSize(&w, &h);
    char label[64];
    std::snprintf(label, sizeof label, "%s: %dx%d", kind_ == COskaOsdContext::kH264 ? "H264" : "MJPEG", w, h);
    SetDlgItemTextA(Window(), IDC_OSD_SIZE, label);
    SetCheck(IDC_OSD_TO_UAVC, flags_ & 1);
    for (const NumberEdit &n : kNumbers)
        SetEditInt(n.id, v.*n.field);
    // Colour 0x00102030 gives 48, 32 and 16 for the three edits, lowest byte first.
    for (const ColourEdits &c : kColours)
        for (int b = 0; b < 3; ++b)
            SetEditInt(c.first + b, (static_cast<uint32_t>(v.*c.field) >> (8 * b)) & 0xFFu);
    for (const FlagCheck &f : kChecks)
        SetCheck(f.id, static_cast<uint32_t>(v.*f.field) & f.bit);
    for (const AlignCombo &a : kAligns)
        SendDlgItemMessageA(Window(), a.id, CB_SETCURSEL, AlignOf(v.*a.field), 0);
    SendDlgItemMessageA(Window(), IDC_OSD_FONT, CB_SETCURSEL, v.font, 0);
    FillComboList(IDC_OSD_LOGO_FILE, v.logoPath);
    SetDlgItemTextA(Window(), IDC_OSD_TEXT_STRING, v.text);
    // Has to follow the filling of the edits, since it may correct the height and position they
    // show.
    KeepBandInside();
    UpdateEnabling();
    showing_ = was;
}

// The frame size comes from the encoder settings of the current kind. Without a context the index
// stays -1, and the lookup's answer tells the caller whether the size can be used.
bool COskaOsdPage::FrameSize(int *width, int *height)
{
    bool h264 = kind_ == COskaOsdContext::kH264;
    int index = -1;
    if (usb_) {
        ContextLock lock;
        index = h264 ? usb_->h264Size : usb_->mjpegSize;
    }
    return LookupVideoSize(h264 ? 0 : 1, index, width, height);
}

// The height is limited first, because the room left for the position depends on it. In a frame
// 480 high, a height of 500 becomes 480, which leaves room 0 and moves a position of 10 to 0. With
// an unknown frame size nothing is changed.
void COskaOsdPage::KeepBandInside()
{
    int w = 0, h = 0;
    if (!FrameSize(&w, &h))
        return;
    Values &v = Current();
    frameHeight_ = h;
    if (v.height > h) {
        v.height = static_cast<int16_t>(h);
        SetEditInt(IDC_OSD_BAND_HEIGHT, v.height);
    }
    room_ = h - v.height;
    if (v.y > room_) {
        v.y = static_cast<int16_t>(room_);
        SetEditInt(IDC_OSD_BAND_Y, v.y);
    }
}

void COskaOsdPage::UpdateEnabling()
{
    uint32_t flags = static_cast<uint32_t>(Current().flags);
    EnableRange(IDC_OSD_LOGO_GROUP, IDC_OSD_LOGO_APPLY, flags & 1u);
    EnableRange(IDC_OSD_DATE_GROUP, IDC_OSD_TIME_ON, flags & 2u);
    EnableRange(IDC_OSD_TEXT_GROUP, IDC_OSD_TEXT_SIZE, flags & 4u);
    // The logo's size is never typed.
    EnableRange(IDC_OSD_LOGO_W, IDC_OSD_LOGO_W, false);
    // Comes last, because the logo range above may just have enabled these fields.
    EnableRange(IDC_OSD_LOGO_H, IDC_OSD_LOGO_H, false);
}

// Replaces one byte of the colour, limits it to 0 to 255 and clears the top byte. With 0x00102030,
// byte 1 and an input of 300, the colour becomes 0x0010FF30 and the edit is rewritten as 255.
void COskaOsdPage::ReadColourByte(int id, int32_t *colour, int byte)
{
    // The present byte is the starting value, so it remains if the edit yields no number.
    int value = static_cast<int>((static_cast<uint32_t>(*colour) >> (8 * byte)) & 0xFFu);
    GetEditInt(id, &value);
    int limited = value < 0 ? 0 : value > 255 ? 255 : value;
    uint32_t c = static_cast<uint32_t>(*colour) & ~(0xFFu << (8 * byte)) & 0x00FFFFFFu;
    *colour = static_cast<int32_t>(c | (static_cast<uint32_t>(limited) << (8 * byte)));
    if (limited != value)
        SetEditInt(id, limited);
}

bool COskaOsdPage::LoadFont()
{
    char path[MAX_PATH];
    // A cancelled dialog answers false, which keeps the page from being marked dirty.
    if (!ChooseFile(kBitmapFilter, path, sizeof path))
        return false;
    // Converted and dropped: nothing here draws with it. A file that does not read
    // leaves the list as it was.
    if (!ReadFontFile(path))
        return false;
    SelectOrInsert(IDC_OSD_FONT_FILE, path);
    SendDlgItemMessageA(Window(), IDC_OSD_FONT, CB_RESETCONTENT, 0, 0);
    return true;
}

INT_PTR COskaOsdPage::OnCommand(WPARAM wp, LPARAM)
{
    // The flag is tested first, so messages caused by ShowKind never reach the handler.
    if (showing_ || !HandleCommand(LOWORD(wp), HIWORD(wp)))
        return 0;
    SetDirty();
    return TRUE;
}

// Answers true when the command counts as a change. The reference v is bound to the kind that is
// current on entry.
bool COskaOsdPage::HandleCommand(int id, int code)
{
    Values &v = Current();
    if (code == EN_CHANGE) {
        for (const NumberEdit &n : kNumbers)
            if (n.id == id) {
                int value = v.*n.field;
                GetEditInt(id, &value);
                // Six characters allow 999999, which a 16-bit field cannot hold; such a number is
                // ignored and the field keeps its last value.
                if (value >= SHRT_MIN && value <= SHRT_MAX)
                    v.*n.field = static_cast<int16_t>(value);
                // Height and position limit each other, so a change to either one checks both.
                if (id == IDC_OSD_BAND_HEIGHT || id == IDC_OSD_BAND_Y)
                    KeepBandInside();
                return true;
            }
        for (const ColourEdits &c : kColours)
            if (id >= c.first && id < c.first + 3) {
                // The distance from the first id is the byte number: the second edit of a colour
                // changes byte 1.
                ReadColourByte(id, &(v.*c.field), id - c.first);
                return true;
            }
        if (id == IDC_OSD_TEXT_STRING) {
            GetDlgItemTextA(Window(), id, v.text, sizeof v.text);
            return true;
        }
        return false;
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_OSD_TO_UAVC: flags_ = WithBit(flags_, 1u, GetCheck(id)); return true;
        case IDC_OSD_LOGO_LOAD: return BrowseFile(IDC_OSD_LOGO_FILE, kBitmapFilter);
        case IDC_OSD_LOGO_APPLY: {
            // Read and dropped; an image that does not decode changes nothing.
            char path[MAX_PATH] = {};
            GetDlgItemTextA(Window(), IDC_OSD_LOGO_FILE, path, sizeof path);
            return ReadLogoImage(path);
        }
        case IDC_OSD_FONT_LOAD: return LoadFont();
        default: break;
        }
        for (const FlagCheck &f : kChecks)
            if (f.id == id) {
                v.*f.field = WithBit(v.*f.field, f.bit, GetCheck(id));
                // A switch can turn a whole group of controls on or off, so the enabling is worked
                // out again.
                UpdateEnabling();
                return true;
            }
        return false;
    }
    if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
        int pos = static_cast<int>(SendDlgItemMessageA(Window(), id, CB_GETCURSEL, 0, 0));
        // The file lists are answered before the position is tested, since typed text may match no
        // list entry and give -1.
        if (id == IDC_OSD_LOGO_FILE || id == IDC_OSD_FONT_FILE)
            return true;
        if (code != CBN_SELCHANGE || pos < 0)
            return false;
        if (id == IDC_OSD_KIND) {
            if (pos > 1)
                return false;
            // The old kind keeps the logo list as it was left.
            JoinCombo(IDC_OSD_LOGO_FILE, v.logoPath, sizeof v.logoPath);
            // From here on Current() gives the other kind, while v still refers to the old one, so
            // the logo list had to be saved before this.
            kind_ = pos;
            ShowKind();
            return true;
        }
        if (id == IDC_OSD_FONT) {
            v.font = pos;
            return true;
        }
        for (const AlignCombo &a : kAligns)
            if (a.id == id && pos < 4) {
                v.*a.field = WithAlign(v.*a.field, pos);
                return true;
            }
    }
    return false;
}

INT_PTR COskaOsdPage::OnDrawItem(WPARAM wp, LPARAM)
{
    // The preview area is the display's place; nothing draws it in this build.
    return wp == IDC_OSD_PREVIEW ? TRUE : 0;
}

HRESULT COskaOsdPage::OnApplyChanges()
{
    // Without a window the lists kept by OnDeactivate are written.
    if (Window()) {
        JoinCombo(IDC_OSD_LOGO_FILE, Current().logoPath, sizeof Current().logoPath);
        JoinCombo(IDC_OSD_FONT_FILE, fontPath_, sizeof fontPath_);
    }
    if (!osd_)
        return S_OK;
    ContextLock lock;
    osd_->SetFlags(flags_);
    // Both kinds are written whichever is shown, because the user may have edited one and then
    // switched to the other.
    for (int k = 0; k < 2; ++k) {
        const Values &v = values_[k];
        osd_->SetBand(k, v.height, v.y, v.background, v.flags, v.font);
        osd_->SetLogo(k, v.logo, v.logoFlags, v.logoX, v.logoY, v.logoWidth, v.logoHeight);
        osd_->SetLogoPath(k, v.logoPath);
        osd_->SetDate(k, v.dateFlags, v.dateX, v.dateY, v.dateForeground, v.dateBackground);
        osd_->SetText(k, v.textFlags, v.text, v.textX, v.textY, v.textForeground, v.textBackground);
    }
    osd_->SetFont(fontEncFmt_, fontH264Size_, fontMjpegSize_);
    osd_->SetFontPath(fontPath_);
    return S_OK;
}

}  // namespace oska
