/*
 * Implements a DirectShow push source whose worker thread runs the stream session and feeds a
 * fixed set of output pins. The constructor loads the settings groups, creates the clock and the
 * pins, and opens a frame source that describes the media. Setters change the connection settings
 * under the filter lock and pass the result on to the pins; loading a saved record replays those
 * same setters. Pause activates the pins, then starts the worker and sends it its first commands,
 * and Run sends one more if the worker is not delivering. Stop ends the worker before the pins go
 * inactive, and must not hold the filter lock while it waits, because the worker takes that lock
 * as it starts. A frame source rebuild asked for in between waits for that Stop.
 */
#include "source_filter.h"

#include "capture_channel.h"
#include "credential_store.h"
#include "guids.h"
#include "osd_files.h"
#include "registry_context.h"
#include "user_message.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mmsystem.h>
#include <new>
#include <string>
#include <vfwmsgs.h>

namespace oska {

namespace {

// HKEY_LOCAL_MACHINE "Software\Veltrix\Filters" "Event_Error", read at construction.
volatile int g_eventError = 0;

void ReadEventError()
{
    char text[33] = {};
    // Offers 32 of the 33 bytes, so the zeroed last byte ends the text for atoi whatever is read.
    DWORD size = sizeof text - 1;
    // A value that is missing, is not a string or does not fit leaves g_eventError as it was. Text
    // without a leading number gives 0.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Veltrix\\Filters", "Event_Error", RRF_RT_REG_SZ, nullptr, text,
                     &size) == ERROR_SUCCESS)
        g_eventError = std::atoi(text);
}

// Reads the raw bytes of T, so T has to be a plain type whose size and layout match what
// WriteField stored.
template <typename T>
HRESULT ReadField(IStream *stream, T *field)
{
    ULONG done = 0;
    HRESULT hr = stream->Read(field, sizeof(T), &done);
    if (FAILED(hr))
        return hr;
    // A stream may report success and still deliver fewer bytes at its end, so the count is
    // checked as well.
    return done == sizeof(T) ? S_OK : E_FAIL;
}

template <typename T>
HRESULT WriteField(IStream *stream, const T &field)
{
    ULONG done = 0;
    HRESULT hr = stream->Write(&field, sizeof(T), &done);
    if (FAILED(hr))
        return hr;
    // A short write that reports success is turned into an error too, or the record would be cut
    // off unnoticed.
    return done == sizeof(T) ? S_OK : STG_E_MEDIUMFULL;
}

// Wraps the array so that ReadField and WriteField can treat a whole text field as one object.
struct Text64 {
    char text[kTextField];
};

HRESULT Checked(bool ok) { return ok ? S_OK : E_INVALIDARG; }

}  // namespace

// A constructor that fails still yields an object; the failure shows in *hr alone. The caller has
// to check both the pointer and *hr, and delete the object if *hr is a failure.
dsb::CUnknown *COskaSourceFilter::CreateInstance(IUnknown *outer, HRESULT *hr)
{
    auto *filter = new (std::nothrow) COskaSourceFilter(outer, hr);
    if (!filter && hr)
        *hr = E_OUTOFMEMORY;
    return filter;
}

COskaSourceFilter::COskaSourceFilter(IUnknown *outer, HRESULT *hr)
    : dsb::CBaseFilter(nullptr, outer, &filterLock_, CLSID_VeltrixPushSource)
{
    HRESULT result = S_OK;
    // Remembered for the destructor, which saves the groups back only if they were loaded here.
    contextsLoaded_ = LoadContextsForNewFilter() != 0;
    if (!contextsLoaded_) {
        result = E_FAIL;
    } else {
        // The groups are shared outside this filter, so even a single read takes their lock.
        ContextLock lock;
        sourceKind_ = GetMainContext()->GetSource();
    }
    ReadEventError();
    // The clock gets the filter's owner as its outer unknown and may itself report a failure
    // through result, which then keeps the pins from being created.
    ownClock_ = new (std::nothrow) COskaReferenceClock(GetOwner(), &result);
    if (!ownClock_)
        result = E_OUTOFMEMORY;
    // Asks Windows for a timer resolution of 1 ms. Each success has to be matched by one
    // timeEndPeriod with the same value, hence the flag.
    timerRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    gdiplusToken_ = StartGdiplus();
    // Ends at the first failure and leaves the remaining entries null, which is why code that can
    // run on a half-built filter tests each pin.
    for (int i = 0; i < kPinCount && SUCCEEDED(result); ++i) {
        pins_[i] = new (std::nothrow) COskaSourceStream(i, this, &filterLock_, &result);
        if (!pins_[i])
            result = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result) && contextsLoaded_) {
        // The result is not checked: a filter without a frame source is still usable, and
        // RebuildFrameSource can try again later. The rebuild enables the pins it describes, so
        // the call that disables them has to come after it.
        RebuildFrameSourceNow();
        // Pins are enabled only once the host picks a codec.
        DisableAllPins();
    }
    if (hr)
        *hr = result;
}

COskaSourceFilter::~COskaSourceFilter()
{
    // The worker goes first, since it uses the pins, the rings and the frame source that are torn
    // down below.
    worker_.RequestStop();
    worker_.Shutdown();
    // Has to precede the loop that deletes the pins, because releasing the frame source also
    // disables them.
    ReleaseFrameSource();
    ReleaseClock();
    for (auto *&pin : pins_) {
        // The loop variable is a reference to the array entry, so the entry itself becomes null
        // and not a copy of it.
        delete pin;
        pin = nullptr;
    }
    delete ownClock_;
    if (timerRaised_)
        timeEndPeriod(1);
    if (factory_)
        factory_ = nullptr;
    delete[] fileName_;
    // The groups reach the registry each time a filter goes away.
    if (contextsLoaded_)
        SaveContextsForEndingFilter();
    StopGdiplus(gdiplusToken_);
}

// False for a codec setting without a row in the table, as well as for a pin that is missing or
// not connected.
bool COskaSourceFilter::AudioPinConnected(unsigned audioCodec)
{
    const CodecRow *row = AudioCodecRow(audioCodec);
    return row && pins_[row->pin] && pins_[row->pin]->IsConnected();
}

void COskaSourceFilter::RingEvent(long code, long param1, long param2) { NotifyEvent(code, param1, param2); }

void COskaSourceFilter::AdjustClock(PresentationTime pts)
{
    if (ownClock_)
        ownClock_->Adjust(pts, settings_.lowDelay != 0);
}

bool COskaSourceFilter::IsOwnClock(IReferenceClock *clock)
{
    // The cast matters: the clock object and its IReferenceClock part may have different
    // addresses, and callers hold the latter.
    return ownClock_ && clock == static_cast<IReferenceClock *>(ownClock_);
}

// Interfaces come from three places: the nested objects, the filter itself and the embedded clock.
// What is not matched here goes to the base class.
HRESULT STDMETHODCALLTYPE COskaSourceFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOskaVersion)
        return dsb::GetInterface(static_cast<IOskaVersion *>(&version_), ppv);
    if (riid == IID_IOskaUavcProp)
        return dsb::GetInterface(static_cast<IOskaUavcProp *>(&uavc_), ppv);
    if (riid == IID_IOskaMainProp)
        return dsb::GetInterface(static_cast<IOskaMainProp *>(&mainProp_), ppv);
    if (riid == IID_IOskaUSBProp)
        return dsb::GetInterface(static_cast<IOskaUSBProp *>(&usbProp_), ppv);
    if (riid == IID_IOskaFileProp)
        return dsb::GetInterface(static_cast<IOskaFileProp *>(&fileProp_), ppv);
    if (riid == IID_IOskaStreamProp)
        return dsb::GetInterface(static_cast<IOskaStreamProp *>(&streamProp_), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return dsb::GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    // Uses the kind read at construction, so the answer stays the same for the filter's whole
    // life, as COM requires, even if the Main group changes later.
    if (riid == IID_IFileSourceFilter && sourceKind_ == kSourceFile)
        return dsb::GetInterface(static_cast<IFileSourceFilter *>(this), ppv);
    if (riid == IID_IReferenceClock && ownClock_)
        return dsb::GetInterface(static_cast<IReferenceClock *>(ownClock_), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return dsb::GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    // All seven ids get the same pointer, so the interface behind each of them has to agree with
    // the one method table of IVeltrixSrcFilter.
    static const GUID *const settingsIds[] = {&IID_IVeltrixSrcFilter,  &IID_IVeltrixSrcFilter2, &IID_IVeltrixSrcFilter3,
                                              &IID_IVeltrixSrcFilter4, &IID_IVeltrixSrcFilter5, &IID_IVeltrixSrcFilter6,
                                              &IID_IVeltrixSrcFilter7};
    for (const GUID *id : settingsIds)
        if (riid == *id)
            return dsb::GetInterface(static_cast<IVeltrixSrcFilter *>(&settingsTable_), ppv);
    if (riid == IID_IPersistStream)
        return dsb::GetInterface(static_cast<IPersistStream *>(this), ppv);
    if (riid == IID_IOskaStreamSeam)
        return dsb::GetInterface(static_cast<IOskaStreamSeam *>(this), ppv);
    if (riid == IID_IOskaFrameSourceControl)
        return dsb::GetInterface(static_cast<IOskaFrameSourceControl *>(this), ppv);
    return dsb::CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int COskaSourceFilter::GetPinCount()
{
    dsb::CAutoLock lock(&filterLock_);
    // Counts disabled pins as well; enabling or disabling a pin does not change the number.
    return kPinCount;
}

dsb::CBasePin *COskaSourceFilter::GetPin(int n)
{
    dsb::CAutoLock lock(&filterLock_);
    return n >= 0 && n < kPinCount ? pins_[n] : nullptr;
}

COskaSourceStream *COskaSourceFilter::PinForIndex(int index)
{
    return index >= 0 && index < kPinCount ? pins_[index] : nullptr;
}

STDMETHODIMP COskaSourceFilter::FindPin(LPCWSTR id, IPin **pin)
{
    if (!id || !pin)
        return E_POINTER;
    // Pin ids count from 1, so "1" is pins_[0] and "5" is pins_[4]. Text that is not a number
    // converts to 0, gives -1 here and is left to the base class.
    int n = _wtoi(id) - 1;
    if (n >= 0 && n < kPinCount)
        return dsb::GetInterface(static_cast<IPin *>(pins_[n]), reinterpret_cast<void **>(pin));
    return dsb::CBaseFilter::FindPin(id, pin);
}

STDMETHODIMP COskaSourceFilter::Stop()
{
    // Talk-back ends with the filter's Stop, whether the stream ran or not.
    settingsTable_.StopTalkback();
    // The worker stops before the pins go inactive: it may be delivering into a
    // pin's output queue, which Inactive deletes.
    worker_.RequestStop();
    // A worker waiting for a free sample (downstream still holds them all) returns
    // once the allocators are decommitted; the queues stay until Inactive.
    for (COskaSourceStream *pin : pins_)
        if (pin && pin->Allocator())
            pin->Allocator()->Decommit();
    // Waits for the worker to end, so the filter lock is taken only further down; holding it here
    // could block a worker that needs it to finish its start.
    worker_.Shutdown();
    HRESULT hr = dsb::CBaseFilter::Stop();
    dsb::CAutoLock lock(&filterLock_);
    // The worker is gone and the pins are inactive, so their formats may change now. The flag is
    // cleared first, and a failed rebuild is not tried again at the next Stop.
    if (rebuildPending_ && !worker_.ThreadExists()) {
        rebuildPending_ = false;
        RebuildFrameSourceNow();
    }
    return hr;
}

// ---- frame source ----

void COskaSourceFilter::DisableAllPins()
{
    for (COskaSourceStream *pin : pins_)
        if (pin)
            pin->SetEnabled(false);
}

// Drops the filter's own reference. A worker session that got one from AcquireFrameSource keeps
// the object alive until it releases it. RebuildFrameSourceNow calls this with the lock already
// held, so the lock has to allow nested entry by one thread.
void COskaSourceFilter::ReleaseFrameSource()
{
    dsb::CAutoLock lock(&filterLock_);
    if (!frameSource_)
        return;
    DisableAllPins();
    frameSource_->Release();
    frameSource_ = nullptr;
}

bool COskaSourceFilter::HasFrameSource()
{
    dsb::CAutoLock lock(&filterLock_);
    return frameSource_ != nullptr;
}

COskaProtocol *COskaSourceFilter::AcquireFrameSource()
{
    dsb::CAutoLock lock(&filterLock_);
    // The reference is added under the lock; otherwise a release on another thread could destroy
    // the object between reading the pointer and counting it. The caller has to release it.
    if (frameSource_)
        frameSource_->AddRef();
    return frameSource_;
}

bool COskaSourceFilter::RebuildFrameSourceNow()
{
    dsb::CAutoLock lock(&filterLock_);
    ReleaseFrameSource();
    int kind;
    {
        // The block ends the groups' lock before the capture source is opened, so it is not held
        // during that call.
        ContextLock groups;
        kind = GetMainContext()->GetSource();
    }
    frameSource_ = OpenCaptureSource(kind);
    if (!frameSource_)
        return false;
    for (int i = 0; i < frameSource_->GetMediaCount(); ++i) {
        const COskaMedia *m = frameSource_->GetMedia(i);
        // The stream index in the media list is the pin number. With five pins, 4 is the last
        // valid index and 5 gives null.
        COskaSourceStream *pin = PinForIndex(m->streamIndex);
        if (!pin) {
            // Also takes back the pins that earlier passes of this loop enabled, so a description
            // that fits only in part enables nothing. The frame source itself stays held.
            DisableAllPins();
            return false;
        }
        if (m->kind == COskaMedia::kAudio) {
            pin->SetAudioFormat(static_cast<int>(m->sampleRate), m->channels, m->bitsPerSample);
            pin->SetAudioSubtype(m->subtype, m->formatTag);
        } else {
            pin->SetVideoFormat(m->width, m->height, m->fps);
        }
        pin->SetEnabled(true);
    }
    return true;
}

STDMETHODIMP COskaSourceFilter::RebuildFrameSource()
{
    dsb::CAutoLock lock(&filterLock_);
    // A running worker holds the frame source for its session; the pins' formats
    // change only once it is gone.
    if (!IsStopped() || worker_.ThreadExists()) {
        // S_FALSE tells the caller that the rebuild was put off and not done. Several requests
        // before the next Stop lead to a single rebuild.
        rebuildPending_ = true;
        return S_FALSE;
    }
    rebuildPending_ = false;
    return RebuildFrameSourceNow() ? S_OK : E_FAIL;
}

STDMETHODIMP COskaSourceFilter::Pause()
{
    // The base class activates the pins, and this has to be done before a worker exists that could
    // deliver to them.
    HRESULT hr = dsb::CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    // The worker is already there when a running filter is paused or Pause is called twice, and it
    // just carries on.
    if (worker_.ThreadExists())
        return S_OK;
    if (!worker_.Create())
        return E_FAIL;
    // Waits for the worker's answer, which is an HRESULT carried in the command's plain return
    // value.
    hr = static_cast<HRESULT>(worker_.CallWorker(kCmdInit));
    if (FAILED(hr)) {
        // Ends the thread again, so that the next Pause finds none and starts from the beginning.
        worker_.Close();
        return hr;
    }
    // The reply follows the stream start, so a failed start reaches the host here
    // as well as through the stream events.
    hr = static_cast<HRESULT>(worker_.CallWorker(kCmdPause));
    if (FAILED(hr))
        StopAfterFailedStart();
    return hr;
}

void COskaSourceFilter::StopAfterFailedStart()
{
    // A filter whose start failed goes back to stopped: its pins inactive and its
    // worker gone, so that the host can disconnect and release it at once. (A
    // graph may count itself stopped after such a failure and never stop us.)
    Stop();
}

STDMETHODIMP COskaSourceFilter::Run(REFERENCE_TIME tStart)
{
    // Pause first without the filter lock: the worker takes it while it starts.
    if (IsStopped()) {
        HRESULT paused = Pause();
        if (FAILED(paused))
            return paused;
    }
    // By now the filter is paused with its worker started, either from an earlier Pause or from
    // the one above.
    HRESULT hr = dsb::CBaseFilter::Run(tStart);
    if (FAILED(hr))
        return hr;
    // A worker in its delivery loop runs on as it is; asking it would wait for
    // as long as downstream holds every sample. One that left the loop (its
    // stream ended while paused) starts the stream again.
    if (worker_.Delivering())
        return S_OK;
    hr = static_cast<HRESULT>(worker_.CallWorker(kCmdRun));
    if (FAILED(hr))
        StopAfterFailedStart();
    return hr;
}

STDMETHODIMP COskaSourceFilter::Load(LPCOLESTR name, const AM_MEDIA_TYPE *)
{
    if (!name)
        return E_POINTER;
    // Counts the terminating null character, so the copy below includes it.
    size_t n = std::wcslen(name) + 1;
    auto *copy = new (std::nothrow) wchar_t[n];
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, name, n);
    // The copy is complete before the lock is taken and the old name deleted, so running out of
    // memory leaves the former name in place.
    dsb::CAutoLock lock(&fileNameLock_);
    delete[] fileName_;
    fileName_ = copy;
    return S_OK;
}

STDMETHODIMP COskaSourceFilter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    dsb::CAutoLock lock(&fileNameLock_);
    if (!fileName_)
        return E_FAIL;
    // For "a.ts" this is (4 + 1) * 2 = 10 bytes, as wchar_t has two bytes on Windows. The caller
    // owns the block and frees it with CoTaskMemFree.
    size_t bytes = (std::wcslen(fileName_) + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*name)
        return E_OUTOFMEMORY;
    std::memcpy(*name, fileName_, bytes);
    return S_OK;
}

STDMETHODIMP COskaSourceFilter::GetPages(CAUUID *pages)
{
    if (!pages)
        return E_POINTER;
    int bits;
    {
        ContextLock lock;
        bits = GetMainContext()->GetPages();
    }
    static const GUID *const optional[] = {&CLSID_VeltrixMainPage, &CLSID_VeltrixUavcPage, &CLSID_VeltrixOsdPage};
    // One entry for the setting page plus one for each of the three low bits. With bits = 5 the
    // count is 1 + 1 + 0 + 1 = 3: the main, OSD and setting pages. It has to agree with the loop
    // below, which fills the array by the same bits.
    ULONG count = 1 + (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1);
    pages->cElems = 0;
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(count * sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    for (int i = 0; i < 3; ++i)
        if (bits & (1 << i))
            pages->pElems[pages->cElems++] = *optional[i];
    pages->pElems[pages->cElems++] = CLSID_VeltrixSettingPage;
    return S_OK;
}

STDMETHODIMP COskaSourceFilter::GetPushSourceFlags(ULONG *flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    return S_OK;
}

STDMETHODIMP COskaSourceFilter::SetClientFactory(IOskaStreamClientFactory *factory)
{
    dsb::CAutoLock lock(&filterLock_);
    // Keeps the bare pointer without taking a reference, so the factory has to exist for as long
    // as the filter may use it.
    factory_ = factory;
    return S_OK;
}

STDMETHODIMP COskaSourceFilter::SetMessageHandler(int(STDMETHODCALLTYPE *handler)(const wchar_t *, const wchar_t *,
                                                                                  unsigned))
{
    // The qualifier picks the free function, which this method's name would otherwise hide. That
    // function is given no filter, so the handler is not tied to this one.
    oska::SetMessageHandler(handler);
    return S_OK;
}

// ---- settings (under the filter lock: the worker reads them at each start) ----

HRESULT COskaSourceFilter::SetUserName(const char *text, int len)
{
    dsb::CAutoLock lock(&filterLock_);
    // Text that the settings refuse is reported as E_INVALIDARG, and the three setters after this
    // one work the same way.
    return Checked(settings_.userName.Set(text, len));
}

HRESULT COskaSourceFilter::SetPassword(const char *text, int len)
{
    dsb::CAutoLock lock(&filterLock_);
    return Checked(settings_.password.Set(text, len));
}

HRESULT COskaSourceFilter::SetFileName(const char *text, int len)
{
    dsb::CAutoLock lock(&filterLock_);
    return Checked(settings_.fileName.Set(text, len));
}

HRESULT COskaSourceFilter::SetHost(const char *text, int len)
{
    dsb::CAutoLock lock(&filterLock_);
    return Checked(settings_.host.Set(text, len));
}

HRESULT COskaSourceFilter::SetProtocol(int protocol)
{
    dsb::CAutoLock lock(&filterLock_);
    return Checked(settings_.SetProtocol(protocol));
}

HRESULT COskaSourceFilter::SetPort(int port)
{
    dsb::CAutoLock lock(&filterLock_);
    // Both ends are accepted: 0 and 65535 pass, while -1 and 65536 are refused and leave the old
    // port.
    if (port < 0 || port > 65535)
        return E_INVALIDARG;
    settings_.port = port;
    return S_OK;
}

// Expects the filter lock to be held. A codec change passes true, to move the stream to another
// pin; a change of size or frame rate passes false and leaves each pin's enabled state alone.
void COskaSourceFilter::ApplyVideoFormat(bool enable)
{
    size_t count;
    const CodecRow *rows = CodecRows(&count);
    // Disables every video pin first, so that at most the chosen codec's pin is enabled
    // afterwards. If that codec has no row, all of them stay disabled.
    if (enable)
        for (size_t i = 0; i < count; ++i)
            if (rows[i].kind == CodecKind::kVideo)
                pins_[rows[i].pin]->SetEnabled(false);
    const CodecRow *row = VideoCodecRow(settings_.videoCodec);
    if (!row)
        return;
    // The cast drops the fraction, so a frame rate of 29.97 reaches the pin as 29.
    pins_[row->pin]->SetVideoFormat(settings_.width, settings_.height, static_cast<int>(settings_.frameRate));
    if (enable)
        pins_[row->pin]->SetEnabled(true);
}

// Expects the filter lock to be held. Unlike its video counterpart it enables the pin on each
// call, so setting a sample rate or channel count also enables the current codec's pin.
void COskaSourceFilter::ApplyAudioFormat()
{
    const CodecRow *row = AudioCodecRow(settings_.audioCodec);
    if (!row)
        return;
    COskaSourceStream *pin = pins_[row->pin];
    // A nonzero rate or channel count in the codec's row is fixed and wins over the settings. A
    // row with rate 8000 and channels 0, for example, gives 8000 together with the channel count
    // from the settings.
    pin->SetAudioFormat(row->rate ? row->rate : SampleRateForIndex(settings_.sampleRateIndex),
                        row->channels ? row->channels : settings_.channels, row->bits);
    pin->SetAudioSubtype(row->subtype ? *row->subtype : GUID_NULL, row->formatTag);  // the pcm pin only
    pin->SetEnabled(true);
}

HRESULT COskaSourceFilter::SetVideoCodec(unsigned codec)
{
    dsb::CAutoLock lock(&filterLock_);
    // A refused codec returns before the pins are touched, so the previous selection stays in
    // effect.
    if (!settings_.SetVideoCodec(codec))
        return E_INVALIDARG;
    ApplyVideoFormat(true);
    return S_OK;
}

HRESULT COskaSourceFilter::SetAudioCodec(unsigned codec)
{
    dsb::CAutoLock lock(&filterLock_);
    if (!settings_.SetAudioCodec(codec))
        return E_INVALIDARG;
    size_t count;
    const CodecRow *rows = CodecRows(&count);
    // Has to be done here, because ApplyAudioFormat enables the new codec's pin but does not
    // disable the one used before.
    for (size_t i = 0; i < count; ++i)
        if (rows[i].kind == CodecKind::kAudio)
            pins_[rows[i].pin]->SetEnabled(false);
    ApplyAudioFormat();
    return S_OK;
}

HRESULT COskaSourceFilter::SetVideoSize(int width, int height)
{
    dsb::CAutoLock lock(&filterLock_);
    if (!settings_.SetVideoSize(width, height))
        return E_INVALIDARG;
    // Updates the format of the current codec's pin without enabling it; that is left to
    // SetVideoCodec.
    ApplyVideoFormat(false);
    return S_OK;
}

HRESULT COskaSourceFilter::SetSampleRate(unsigned index)
{
    dsb::CAutoLock lock(&filterLock_);
    if (!settings_.SetSampleRateIndex(index))
        return E_INVALIDARG;
    ApplyAudioFormat();
    return S_OK;
}

HRESULT COskaSourceFilter::SetChannels(int channels)
{
    dsb::CAutoLock lock(&filterLock_);
    if (!settings_.SetChannels(channels))
        return E_INVALIDARG;
    ApplyAudioFormat();
    return S_OK;
}

HRESULT COskaSourceFilter::SetFrameRate(float fps)
{
    dsb::CAutoLock lock(&filterLock_);
    if (!settings_.SetFrameRate(fps))
        return E_INVALIDARG;
    ApplyVideoFormat(false);
    return S_OK;
}

// ---- persisted record ----

HRESULT COskaSourceFilter::WriteToStream(IStream *stream)
{
    if (!stream)
        return E_POINTER;
    const ConnectionSettings &s = settings_;
    // The password stays out of the saved graph; it is kept protected per user.
    StorePassword(s.host.text, s.userName.text, s.password.text);
    // Fills the place of the password, with a length of 0 after it, so the record keeps the layout
    // that the reader expects.
    Text64 empty = {};
    HRESULT hr = S_OK;
    // After the first failure the remaining calls do nothing, and hr keeps that first error for
    // the return.
    auto put = [&](const auto &field) {
        if (SUCCEEDED(hr))
            hr = WriteField(stream, field);
    };
    // The order and the widths from here on are the file format and have to match ReadFromStream
    // step by step.
    put(s.userName.text);
    put(s.userName.length);
    put(empty.text);
    put(int32_t{0});
    put(s.fileName.text);
    put(s.fileName.length);
    put(int32_t{s.protocol});
    put(s.host.text);
    put(s.host.length);
    put(int32_t{s.port});
    put(static_cast<int32_t>(s.videoCodec));
    put(static_cast<int32_t>(s.audioCodec));
    put(int32_t{s.width});
    put(int32_t{s.height});
    put(static_cast<int32_t>(s.sampleRateIndex));
    put(int32_t{s.channels});
    // Completes four text fields and 13 four-byte values. With 64-byte text fields that is 256 +
    // 52 = 308 bytes, the figure SizeMax returns, so a new field has to change both.
    put(s.frameRate);
    return hr;
}

HRESULT COskaSourceFilter::ReadFromStream(IStream *stream)
{
    if (!stream)
        return E_POINTER;
    // Accepts just the version that GetSoftwareVersion returns. A change of the record's layout
    // needs a new number there and a case for it here.
    if (FileVersion() != 1)
        return E_FAIL;
    Text64 text;
    int32_t len = 0, value = 0, second = 0;
    float fps = 0;
    HRESULT hr;
    // Each group is applied as soon as it is read; a refused value is skipped.
#define READ(field)                            \
    if (FAILED(hr = ReadField(stream, field))) \
        return hr;
    // The macro returns from the whole method on a failed or short read, so groups applied before
    // that point stay applied. The setters' results are ignored on purpose, as the comment above
    // says.
    READ(&text) READ(&len) SetUserName(text.text, len);
    // Older records carry the password itself; newer ones leave it to the store.
    READ(&text) READ(&len) bool recordPassword = len > 0;
    if (recordPassword)
        SetPassword(text.text, len);
    // The buffer is reused for the next texts, and the password must not linger in it.
    // SecureZeroMemory is used because the compiler may not drop it, as it could a plain memset.
    SecureZeroMemory(text.text, sizeof text.text);
    READ(&text) READ(&len) SetFileName(text.text, len);
    READ(&value) SetProtocol(value);
    READ(&text) READ(&len) SetHost(text.text, len);
    // Comes after the host and the user name are set, because the stored password is looked up by
    // these two. If none is found, the password setting stays as it was.
    if (!recordPassword) {
        std::string stored;
        if (LoadPassword(settings_.host.text, settings_.userName.text, &stored))
            SetPassword(stored.data(), static_cast<int>(stored.size()));
        SecureZeroMemory(&stored[0], stored.size());
    }
    READ(&value) SetPort(value);
    // Choosing the codec enables its pin with the size and frame rate held so far. The later
    // setters then replace those values on the same pin.
    READ(&value) SetVideoCodec(static_cast<unsigned>(value));
    READ(&value) SetAudioCodec(static_cast<unsigned>(value));
    // Width and height are both read before either is applied, as the setter accepts or refuses
    // them as a pair.
    READ(&value) READ(&second) SetVideoSize(value, second);
    READ(&value) SetSampleRate(static_cast<unsigned>(value));
    READ(&value) SetChannels(value);
    READ(&fps) SetFrameRate(fps);
#undef READ
    return S_OK;
}

}  // namespace oska
