/*
 * Answers the COM calls that read and change the source filter's settings, the mixer volumes, the
 * talk-back session and the settings groups. Connection settings live in the filter, and the
 * setters here either call the filter's own or write under its lock. Talk-back state lives in
 * XSettingsTable, where talkLock_ covers starting, stopping and the mixer calls. The group
 * interfaces take the filter lock and then the context lock before they touch a group. Starting
 * talk-back takes the filter lock while holding talkLock_, so new code must not take those two the
 * other way round.
 */
#include "settings_interfaces.h"

#include "mixers.h"
#include "registry_context.h"
#include "source_filter.h"

#include <cstdio>
#include <cstring>

namespace oska {

namespace {

// Shared by the single-value getters of the settings table. The argument is already read when the
// call is made, so a null out only skips the store; no lock is taken here.
template <typename T>
HRESULT Put(T *out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// A settings text from the caller: refused when null or not shorter than a
// field, else handed to the filter's setter.
HRESULT SetCheckedText(COskaSourceFilter *filter, HRESULT (COskaSourceFilter::*store)(const char *, int),
                       const char *text, unsigned len)
{
    if (!text)
        return E_POINTER;
    // The length excludes the terminator, so a text that passes leaves room for it. The unsigned
    // comparison also turns away a negative int passed as len, and it keeps the cast below from
    // changing the value.
    if (len >= static_cast<unsigned>(kTextField))
        return E_INVALIDARG;
    return (filter->*store)(text, static_cast<int>(len));
}

// A settings text under the filter lock, by the getter convention: the capacity
// must exceed the stored length; the length is written back on success and,
// where asked, on a too small capacity.
HRESULT GetText(COskaSourceFilter *filter, TextField ConnectionSettings::*text, char *buffer, int *capacity,
                bool reportLength)
{
    // Held over the length test and the copy, so both work on the same text.
    dsb::CAutoLock lock(filter->FilterLock());
    const TextField &field = filter->Settings().*text;
    if (!buffer || !capacity)
        return E_POINTER;
    // A stored length of 5 needs a capacity of 6 for the terminator. With a capacity of 5 the call
    // fails and, where asked, writes back 5, so a caller that retries must add one.
    if (*capacity <= field.length) {
        if (reportLength)
            *capacity = field.length;
        return E_INVALIDARG;
    }
    std::memcpy(buffer, field.text, static_cast<size_t>(field.length));
    buffer[field.length] = '\0';
    *capacity = field.length;
    return S_OK;
}

// Copies a group's text into the caller's buffer, terminated within len.
HRESULT GetGroupText(const char *text, char *buffer, int len)
{
    if (!buffer)
        return E_POINTER;
    if (len <= 0)
        return E_INVALIDARG;
    // The result is S_OK whether or not the whole text fitted, and no length is reported, unlike
    // in GetText.
    CopyBounded(buffer, static_cast<size_t>(len), text);
    return S_OK;
}

}  // namespace

// ---- settings table ----

IUnknown *XSettingsTable::Outer() { return filter_->GetOwner(); }

// Comes from the rings, not from ConnectionSettings; GetFrameRate returns the configured rate
// instead.
STDMETHODIMP XSettingsTable::GetStreamFrameRate(float *fps) { return Put(fps, filter_->Rings().FrameRate()); }

STDMETHODIMP XSettingsTable::GetStreamBitrate(float *bps) { return Put(bps, filter_->Rings().BitRate()); }

STDMETHODIMP XSettingsTable::SetUserName(const char *text, unsigned len)
{
    return SetCheckedText(filter_, &COskaSourceFilter::SetUserName, text, len);
}

// Passes false for reportLength: a too small capacity is refused but left as it was, whereas
// GetHost, GetFileName and GetSRTPKey write the length back.
STDMETHODIMP XSettingsTable::GetUserName(char *buffer, int *capacity)
{
    return GetText(filter_, &ConnectionSettings::userName, buffer, capacity, false);
}

STDMETHODIMP XSettingsTable::SetPassword(const char *text, unsigned len)
{
    return SetCheckedText(filter_, &COskaSourceFilter::SetPassword, text, len);
}

STDMETHODIMP XSettingsTable::SetProtocol(int protocol) { return filter_->SetProtocol(protocol); }

STDMETHODIMP XSettingsTable::GetProtocol(int *protocol) { return Put(protocol, filter_->Settings().protocol); }

STDMETHODIMP XSettingsTable::SetHost(const char *text, unsigned len)
{
    return SetCheckedText(filter_, &COskaSourceFilter::SetHost, text, len);
}

STDMETHODIMP XSettingsTable::GetHost(char *buffer, int *capacity)
{
    return GetText(filter_, &ConnectionSettings::host, buffer, capacity, true);
}

STDMETHODIMP XSettingsTable::SetFileName(const char *text, unsigned len)
{
    return SetCheckedText(filter_, &COskaSourceFilter::SetFileName, text, len);
}

STDMETHODIMP XSettingsTable::GetFileName(char *buffer, int *capacity)
{
    return GetText(filter_, &ConnectionSettings::fileName, buffer, capacity, true);
}

STDMETHODIMP XSettingsTable::SetPort(int port) { return filter_->SetPort(port); }
STDMETHODIMP XSettingsTable::GetPort(int *port) { return Put(port, filter_->Settings().port); }
STDMETHODIMP XSettingsTable::SetVideoCodec(unsigned codec) { return filter_->SetVideoCodec(codec); }
STDMETHODIMP XSettingsTable::GetVideoCodec(int *codec)
{
    return Put(codec, static_cast<int>(filter_->Settings().videoCodec));
}
STDMETHODIMP XSettingsTable::SetAudioCodec(unsigned codec) { return filter_->SetAudioCodec(codec); }
STDMETHODIMP XSettingsTable::GetAudioCodec(int *codec)
{
    return Put(codec, static_cast<int>(filter_->Settings().audioCodec));
}
STDMETHODIMP XSettingsTable::SetSampleRate(unsigned index) { return filter_->SetSampleRate(index); }
STDMETHODIMP XSettingsTable::GetSampleRate(int *index)
{
    return Put(index, static_cast<int>(filter_->Settings().sampleRateIndex));
}
STDMETHODIMP XSettingsTable::SetChannels(int channels) { return filter_->SetChannels(channels); }
STDMETHODIMP XSettingsTable::GetChannels(int *channels) { return Put(channels, filter_->Settings().channels); }
STDMETHODIMP XSettingsTable::SetVideoSize(int width, int height) { return filter_->SetVideoSize(width, height); }

STDMETHODIMP XSettingsTable::GetVideoSize(int *width, int *height)
{
    if (!width || !height)
        return E_POINTER;
    // One hold covers both reads, so a writer that takes this lock cannot change the size between
    // them.
    dsb::CAutoLock lock(filter_->FilterLock());
    *width = filter_->Settings().width;
    *height = filter_->Settings().height;
    return S_OK;
}

STDMETHODIMP XSettingsTable::SetFrameRate(float fps) { return filter_->SetFrameRate(fps); }
STDMETHODIMP XSettingsTable::GetFrameRate(float *fps) { return Put(fps, filter_->Settings().frameRate); }

STDMETHODIMP XSettingsTable::SetSRTPEnable(int enable)
{
    // Written straight into the settings rather than through a setter of the filter, so the lock
    // has to be taken here. The value is stored unchecked.
    dsb::CAutoLock lock(filter_->FilterLock());
    filter_->MutableSettings().srtpEnable = enable;
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetSRTPEnable(int *enable) { return Put(enable, filter_->Settings().srtpEnable); }

STDMETHODIMP XSettingsTable::SetSRTPKey(const char *text, unsigned len)
{
    if (!text)
        return E_POINTER;
    // Unlike the texts that go through SetCheckedText, an empty key is refused here.
    if (len < 1 || len >= static_cast<unsigned>(kTextField))
        return E_INVALIDARG;
    dsb::CAutoLock lock(filter_->FilterLock());
    return filter_->MutableSettings().srtpKey.Set(text, static_cast<int>(len)) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP XSettingsTable::GetSRTPKey(char *buffer, int *capacity)
{
    return GetText(filter_, &ConnectionSettings::srtpKey, buffer, capacity, true);
}

STDMETHODIMP XSettingsTable::SetExtraParam(int value)
{
    dsb::CAutoLock lock(filter_->FilterLock());
    filter_->MutableSettings().extraParameter = value;
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetExtraParam(int *value) { return Put(value, filter_->Settings().extraParameter); }

STDMETHODIMP XSettingsTable::SetInboundAudioType(unsigned type)
{
    // Accepts more types than talk-back can start with: type 4 is stored, but SetInboundStreaming
    // then answers E_INVALIDARG, since it takes only 1 and 2.
    if (type > 5)
        return E_INVALIDARG;
    inboundAudioType_ = type;
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetInboundAudioType(int *type) { return Put(type, static_cast<int>(inboundAudioType_)); }

STDMETHODIMP XSettingsTable::SetInboundPort(int port)
{
    // Stored unchecked and read when a session is started; a running session does not get the new
    // port from here.
    inboundPort_ = port;
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetInboundPort(int *port) { return Put(port, inboundPort_); }

STDMETHODIMP XSettingsTable::SetInboundStreaming(BOOL on)
{
    dsb::CAutoLock lock(&talkLock_);
    // Worked out before the on/off branch because both use it: a start needs it, while a stop only
    // reports it. Type 2 with protocol 3 is valid, type 0 with protocol 3 is not.
    bool valid = (inboundAudioType_ == 1 || inboundAudioType_ == 2) && inboundProtocol_ >= 1 && inboundProtocol_ <= 3;
    if (!on) {
        // Off always ends a session, even one whose law was changed since it started.
        StopTalkback();
        // The session has been stopped by now, so E_INVALIDARG here does not mean that it still
        // runs. StopTalkback took talkLock_ a second time on this thread, so that lock must be
        // recursive.
        return valid ? S_OK : E_INVALIDARG;
    }
    // Set before Start, not after it: the session may end at once and have TalkbackEnded clear the
    // flag from its own thread, and a later store would overwrite that.
    inboundStreaming_ = 1;
    if (!valid)
        return E_INVALIDARG;
    // A second start leaves the running session alone, so a changed port, host or microphone takes
    // effect only after a stop and a new start.
    if (talkback_ && talkback_->Active())
        return S_OK;
    // The session object is made at the first start and kept for later ones. The factory itself
    // may be null, which leaves talkback_ null and the code below at its preset value.
    if (!talkback_) {
        TalkbackFactory *factory = GetTalkbackFactory();
        talkback_ = factory ? factory() : nullptr;
    }
    int code = kTalkNoMicrophone;  // no session in this module
    if (talkback_) {
        TalkbackRequest request;
        request.law = inboundAudioType_;
        request.protocol = inboundProtocol_;
        request.port = inboundPort_;
        request.waveInId = microphone_.waveInId;
        char host[kTextField], user[kTextField], password[kTextField];
        {
            // The filter lock is held just for the copies, so Start runs without it and other
            // settings calls need not wait for a connection. The local arrays stay in scope until
            // Start has returned.
            dsb::CAutoLock filterLock(filter_->FilterLock());
            CopyBounded(host, sizeof host, filter_->Settings().host.text);
            CopyBounded(user, sizeof user, filter_->Settings().userName.text);
            CopyBounded(password, sizeof password, filter_->Settings().password.text);
        }
        request.host = host;
        request.userName = user;
        request.password = password;
        code = talkback_->Start(request, this);
        // Wipes the stack copy of the password once Start is done with it; the compiler may not
        // remove this call as it could a plain memset.
        SecureZeroMemory(password, sizeof password);
    }
    if (code != 0) {
        // Undoes the early store above. The session object is kept, so the next call can try
        // again.
        inboundStreaming_ = 0;
        return E_FAIL;
    }
    // Still 1 from above, unless the session already ended by itself.
    return S_OK;
}

void XSettingsTable::StopTalkback()
{
    // Held while Stop waits for the session's thread, so nothing that thread calls may take
    // talkLock_.
    dsb::CAutoLock lock(&talkLock_);
    inboundStreaming_ = 0;
    if (talkback_)
        talkback_->Stop();
}

XSettingsTable::~XSettingsTable()
{
    dsb::CAutoLock lock(&talkLock_);
    // Must come before Destroy: the session can still call TalkbackEnded while it is being torn
    // down, and that call then returns without reaching the filter.
    ending_ = true;  // the filter is going: no more events from talk-back
    if (talkback_)
        talkback_->Destroy();
    talkback_ = nullptr;
}

// The session's way back into this object, which Start received as its second argument. It runs on
// the session's thread, clears the streaming flag and then raises the filter event.
void XSettingsTable::TalkbackEnded()
{
    // No lock: StopTalkback holds it while it waits for this thread.
    inboundStreaming_ = 0;
    if (ending_)
        return;
    filter_->NotifyEvent(kEventInboundAudioAlarm, kInboundAudioEnded, 0);
}

STDMETHODIMP XSettingsTable::GetInboundStreaming(int *on) { return Put(on, static_cast<int>(inboundStreaming_)); }

STDMETHODIMP XSettingsTable::GetVolume(int *percent, unsigned mixerId)
{
    // The mixer functions leave serialising to their caller, and talkLock_ does it for the volume
    // and microphone calls alike. A volume call therefore waits while talk-back is starting or
    // stopping.
    dsb::CAutoLock lock(&talkLock_);
    return GetMixerVolume(mixerId, false, percent);
}

STDMETHODIMP XSettingsTable::SetVolume(unsigned percent, unsigned mixerId)
{
    dsb::CAutoLock lock(&talkLock_);
    return SetMixerVolume(mixerId, false, percent);
}

STDMETHODIMP XSettingsTable::FindMixer(unsigned *count, unsigned *index)
{
    if (!count || !index)
        return E_POINTER;
    dsb::CAutoLock lock(&talkLock_);
    return FindVolumeMixer(count, index);
}

STDMETHODIMP XSettingsTable::SetInboundProtocol(int protocol)
{
    // The same range that SetInboundStreaming tests; a refused value leaves the earlier protocol
    // in place.
    if (protocol < 1 || protocol > 3)
        return E_INVALIDARG;
    inboundProtocol_ = protocol;
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetInboundProtocol(int *protocol) { return Put(protocol, inboundProtocol_); }

STDMETHODIMP XSettingsTable::GetMotionRegions(int *out, int n)
{
    if (!out)
        return E_POINTER;
    // An n below the region size gets the first n cells. Zero or a negative n passes this test,
    // copies nothing and still answers S_OK.
    if (n > static_cast<int>(kMotionRegionSize))
        return E_INVALIDARG;
    uint8_t region[kMotionRegionSize];
    // The rings fill a whole region of bytes, so it goes into a local array first and is then
    // widened to the caller's ints.
    filter_->Rings().GetMotionRegions(region);
    for (int i = 0; i < n; ++i)
        out[i] = region[i];
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetMicList(MicDeviceInfo *list, int count)
{
    if (!list)
        return E_POINTER;
    if (count <= 0)
        return E_FAIL;
    dsb::CAutoLock lock(&talkLock_);
    ListMicrophones(list, count);
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetMicCount(int *count)
{
    if (!count)
        return E_POINTER;
    dsb::CAutoLock lock(&talkLock_);
    *count = CountMicrophones();
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetMicVolume(int *percent, const MicDeviceInfo *mic)
{
    if (!percent || !mic)
        return E_POINTER;
    dsb::CAutoLock lock(&talkLock_);
    // True forces the recording line of the microphone's mixer, where GetVolume passes false and
    // may end up at the speakers' line.
    return GetMixerVolume(mic->mixerId, true, percent);
}

STDMETHODIMP XSettingsTable::SetMicVolume(unsigned percent, const MicDeviceInfo *mic)
{
    if (!mic)
        return E_POINTER;
    dsb::CAutoLock lock(&talkLock_);
    return SetMixerVolume(mic->mixerId, true, percent);
}

STDMETHODIMP XSettingsTable::SetBitrate(int bitRate)
{
    dsb::CAutoLock lock(filter_->FilterLock());
    filter_->MutableSettings().bitRate = bitRate;
    return S_OK;
}

STDMETHODIMP XSettingsTable::SetMicrophone(const MicDeviceInfo *mic)
{
    if (!mic)
        return E_POINTER;
    dsb::CAutoLock lock(&talkLock_);
    // Copies the caller's whole structure, so the name may arrive without a terminator; the next
    // line sets one in the last byte. The waveInId kept here goes into the request at the next
    // talk-back start.
    std::memcpy(&microphone_, mic, sizeof microphone_);
    microphone_.name[sizeof microphone_.name - 1] = '\0';
    return S_OK;
}

STDMETHODIMP XSettingsTable::SetLowDelay(unsigned lowDelay)
{
    // Only 0 and 1 pass. As the parameter is unsigned, -1 arrives as a huge number and is refused
    // too.
    if (lowDelay > 1)
        return E_INVALIDARG;
    dsb::CAutoLock lock(filter_->FilterLock());
    filter_->MutableSettings().lowDelay = static_cast<int>(lowDelay);
    return S_OK;
}

STDMETHODIMP XSettingsTable::GetLowDelay(int *lowDelay) { return Put(lowDelay, filter_->Settings().lowDelay); }

// ---- version and UAVC ----

IUnknown *XOskaVersion::Outer() { return filter_->GetOwner(); }

STDMETHODIMP XOskaVersion::GetVersion(char *buffer, unsigned len)
{
    if (!buffer)
        return E_POINTER;
    char text[32];
    // The version is the time and date at which this source file was compiled, so it changes only
    // when this file is built again.
    int n = std::snprintf(text, sizeof text, "%s @ %s", __TIME__, __DATE__);
    // The text is 8 + 3 + 11 = 22 characters, so len must be at least 23. A shorter buffer is left
    // untouched, not given a cut text.
    if (n < 0 || len < static_cast<unsigned>(n) + 1)
        return E_FAIL;
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return S_OK;
}

IUnknown *XOskaUavc::Outer() { return filter_->GetOwner(); }

// Reports a constant 1; a null out is accepted and still succeeds.
STDMETHODIMP XOskaUavc::Slot5(int *out)
{
    if (out)
        *out = 1;
    return S_OK;
}

// Hands the value straight back through out and keeps nothing.
STDMETHODIMP XOskaUavc::Slot6(int value, int *out)
{
    if (out)
        *out = value;
    return S_OK;
}

// ---- the settings groups (under the filter lock, then the groups' own) ----

#define OSKA_GROUP_LOCK                               \
    dsb::CAutoLock filterLock(filter_->FilterLock()); \
    ContextLock groupLock

namespace {

// A group's text property, under both locks: read into the caller's buffer,
// terminated within len, or stored from the caller's text (null refused).
template <typename Read>
HRESULT ReadGroupText(COskaSourceFilter *filter_, Read read, char *buffer, int len)
{
    // The macro names filter_, which is why the parameter of this free function carries a member's
    // name.
    OSKA_GROUP_LOCK;
    // The getter comes as a callable so that it runs after both locks are taken. The text it
    // points to is then copied before they are released.
    return GetGroupText(read(), buffer, len);
}

template <typename Store>
HRESULT StoreGroupText(COskaSourceFilter *filter_, const char *text, Store store)
{
    // Tested before locking, so store is never called with null.
    if (!text)
        return E_POINTER;
    OSKA_GROUP_LOCK;
    store(text);
    return S_OK;
}

}  // namespace

IUnknown *XOskaMain::Outer() { return filter_->GetOwner(); }

STDMETHODIMP XOskaMain::GetSource(int *kind)
{
    if (!kind)
        return E_POINTER;
    OSKA_GROUP_LOCK;
    *kind = GetMainContext()->GetSource();
    return S_OK;
}

STDMETHODIMP XOskaMain::SetSource(unsigned kind)
{
    // Allows 0 to 2; a negative int converted to unsigned is far above 2 and is refused as well.
    if (kind > 2)
        return E_INVALIDARG;
    OSKA_GROUP_LOCK;
    GetMainContext()->SetSource(static_cast<int>(kind));
    return S_OK;
}

IUnknown *XOskaUsb::Outer() { return filter_->GetOwner(); }

namespace {
enum UsbField { kFormat, kH264Size, kMjpegSize, kH264Bitrate, kOsd, kOsdDefault, kAppendHeader };

// Maps a field number to its place in the group, so one Get and one Set serve the whole list of
// properties. The default branch takes kAppendHeader and would also take an unlisted number, so a
// new field needs its own case.
int *UsbFieldOf(COskaUsbContext *u, int field)
{
    switch (field) {
    case kFormat: return &u->format;
    case kH264Size: return &u->h264Size;
    case kMjpegSize: return &u->mjpegSize;
    case kH264Bitrate: return &u->h264Bitrate;
    case kOsd: return &u->osd;
    case kOsdDefault: return &u->osdDefault;
    default: return &u->appendHeader;
    }
}
}  // namespace

HRESULT XOskaUsb::Get(int field, int *v)
{
    if (!v)
        return E_POINTER;
    OSKA_GROUP_LOCK;
    // The append-header value is read through its accessor and the other fields directly. The
    // pointer is used only while the locks are held.
    COskaUsbContext *u = GetUsbContext();
    *v = field == kAppendHeader ? u->GetAppendHeader() : *UsbFieldOf(u, field);
    return S_OK;
}

HRESULT XOskaUsb::Set(int field, int v)
{
    // Writes through UsbFieldOf for kAppendHeader too, and checks no range: the int is stored as
    // it comes.
    OSKA_GROUP_LOCK;
    *UsbFieldOf(GetUsbContext(), field) = v;
    return S_OK;
}

STDMETHODIMP XOskaUsb::GetFormat(int *v) { return Get(kFormat, v); }
STDMETHODIMP XOskaUsb::SetFormat(int v) { return Set(kFormat, v); }
STDMETHODIMP XOskaUsb::GetH264Size(int *v) { return Get(kH264Size, v); }
STDMETHODIMP XOskaUsb::SetH264Size(int v) { return Set(kH264Size, v); }
STDMETHODIMP XOskaUsb::GetMJPEGSize(int *v) { return Get(kMjpegSize, v); }
STDMETHODIMP XOskaUsb::SetMJPEGSize(int v) { return Set(kMjpegSize, v); }
STDMETHODIMP XOskaUsb::GetH264Bitrate(int *v) { return Get(kH264Bitrate, v); }
STDMETHODIMP XOskaUsb::SetH264Bitrate(int v) { return Set(kH264Bitrate, v); }
STDMETHODIMP XOskaUsb::GetOSD(int *v) { return Get(kOsd, v); }
STDMETHODIMP XOskaUsb::SetOSD(int v) { return Set(kOsd, v); }
STDMETHODIMP XOskaUsb::GetOSDDefault(int *v) { return Get(kOsdDefault, v); }
STDMETHODIMP XOskaUsb::SetOSDDefault(int v) { return Set(kOsdDefault, v); }
STDMETHODIMP XOskaUsb::GetAppendHeader(int *v) { return Get(kAppendHeader, v); }
STDMETHODIMP XOskaUsb::SetAppendHeader(int v) { return Set(kAppendHeader, v); }

STDMETHODIMP XOskaUsb::GetAudio(int *type, int *rate, int *channels)
{
    OSKA_GROUP_LOCK;
    COskaUsbContext *u = GetUsbContext();
    // Each pointer may be null on its own, so a caller can ask for just the rate; with three nulls
    // the call still succeeds.
    if (type)
        *type = u->audioEncType;
    if (rate)
        *rate = u->audioSampleRate;
    if (channels)
        *channels = u->audioChannelNum;
    return S_OK;
}

STDMETHODIMP XOskaUsb::SetAudio(int type, int rate, int channels)
{
    // The three values change under one hold, so GetAudio cannot return a mix of old and new ones.
    OSKA_GROUP_LOCK;
    COskaUsbContext *u = GetUsbContext();
    u->audioEncType = type;
    u->audioSampleRate = rate;
    u->audioChannelNum = channels;
    return S_OK;
}

IUnknown *XOskaFile::Outer() { return filter_->GetOwner(); }

STDMETHODIMP XOskaFile::GetFileName(char *buffer, int len)
{
    // The lambda fetches the file context itself, which puts that step under the locks as well.
    return ReadGroupText(
        filter_, [] { return GetFileContext()->GetFileNameList(); }, buffer, len);
}

STDMETHODIMP XOskaFile::SetFileName(const char *text)
{
    return StoreGroupText(filter_, text, [](const char *t) { GetFileContext()->SetFileNameList(t); });
}

STDMETHODIMP XOskaFile::GetFrameRate(int *fps)
{
    if (!fps)
        return E_POINTER;
    OSKA_GROUP_LOCK;
    *fps = GetFileContext()->GetFileFrameRate();
    return S_OK;
}

STDMETHODIMP XOskaFile::SetFrameRate(int fps)
{
    // The rate is handed to the group's setter without a check here, and S_OK does not tell
    // whether it was usable.
    OSKA_GROUP_LOCK;
    GetFileContext()->SetFileFrameRate(fps);
    return S_OK;
}

IUnknown *XOskaStream::Outer() { return filter_->GetOwner(); }

STDMETHODIMP XOskaStream::GetStreamURL(char *buffer, int len)
{
    return ReadGroupText(
        filter_, [] { return GetStreamContext()->GetStreamURLText(); }, buffer, len);
}

STDMETHODIMP XOskaStream::SetStreamURL(const char *text)
{
    return StoreGroupText(filter_, text, [](const char *t) { GetStreamContext()->SetStreamURLText(t); });
}

STDMETHODIMP XOskaStream::GetSRTPKey(char *buffer, int len)
{
    return ReadGroupText(
        filter_, [] { return GetStreamContext()->GetSRTPKeyText(); }, buffer, len);
}

// Stores the stream group's key. ConnectionSettings::srtpKey, which XSettingsTable::SetSRTPKey
// writes, is not touched here, and no length is checked before the text goes to the group.
STDMETHODIMP XOskaStream::SetSRTPKey(const char *text)
{
    return StoreGroupText(filter_, text, [](const char *t) { GetStreamContext()->SetSRTPKeyText(t); });
}

}  // namespace oska
