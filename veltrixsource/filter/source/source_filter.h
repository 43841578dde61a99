// The source filter: a push source with five output pins, a worker thread that runs
// the stream session, an embedded reference clock and a persisted connection record.
#pragma once
#include "basefilter.h"
#include "connection_settings.h"
#include "frame_protocol.h"
#include "frame_source_control.h"
#include "persiststream.h"
#include "frame_rings.h"
#include "reference_clock.h"
#include "settings_interfaces.h"
#include "source_stream.h"
#include "stream_client.h"
#include "worker.h"

#include <strmif.h>

namespace oska {

class COskaSourceFilter final : public dsb::CBaseFilter,
                                public IFileSourceFilter,
                                public ISpecifyPropertyPages,
                                public IAMFilterMiscFlags,
                                public IAMPushSource,
                                public dsb::CPersistStream,
                                public IOskaStreamSeam,
                                public IOskaFrameSourceControl,
                                private IStreamRingEvents {
public:
    static dsb::CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
    COskaSourceFilter(IUnknown *outer, HRESULT *hr);
    ~COskaSourceFilter() override;

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    int GetPinCount() override;
    dsb::CBasePin *GetPin(int n) override;

    // IBaseFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin **pin) override;
    STDMETHODIMP GetClassID(CLSID *clsid) override { return dsb::CBaseFilter::GetClassID(clsid); }
    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mt) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pages) override;
    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }
    // IAMPushSource (handed out by the pins)
    STDMETHODIMP GetLatency(REFERENCE_TIME *) override { return E_NOTIMPL; }
    STDMETHODIMP GetPushSourceFlags(ULONG *flags) override;
    STDMETHODIMP SetPushSourceFlags(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamOffset(REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamOffset(REFERENCE_TIME *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxStreamOffset(REFERENCE_TIME *) override { return E_NOTIMPL; }
    STDMETHODIMP SetMaxStreamOffset(REFERENCE_TIME) override { return E_NOTIMPL; }
    // IPersistStream
    STDMETHODIMP Load(IStream *stream) override { return dsb::CPersistStream::Load(stream); }
    DWORD GetSoftwareVersion() override { return 1; }
    int SizeMax() override { return 308; }
    HRESULT WriteToStream(IStream *stream) override;
    HRESULT ReadFromStream(IStream *stream) override;
    // IOskaStreamSeam
    STDMETHODIMP SetClientFactory(IOskaStreamClientFactory *factory) override;
    STDMETHODIMP SetMessageHandler(int(STDMETHODCALLTYPE *handler)(const wchar_t *, const wchar_t *,
                                                                   unsigned)) override;

    // IOskaFrameSourceControl: at once while stopped, else at the next Stop.
    STDMETHODIMP RebuildFrameSource() override;

    // Replaces the frame source with one for the Main group's source kind and sets
    // the pins up from its media list; false (no frame source, or a description
    // without a pin: all pins disabled) otherwise. Not while a worker runs.
    bool RebuildFrameSourceNow();
    bool HasFrameSource();
    // The frame source with a reference for the caller (a worker's session); null
    // when there is none.
    COskaProtocol *AcquireFrameSource();

    // Settings, applied to the pins as the settings interface does.
    HRESULT SetUserName(const char *text, int len);
    HRESULT SetPassword(const char *text, int len);
    HRESULT SetFileName(const char *text, int len);
    HRESULT SetHost(const char *text, int len);
    HRESULT SetProtocol(int protocol);
    HRESULT SetPort(int port);
    HRESULT SetVideoCodec(unsigned codec);
    HRESULT SetAudioCodec(unsigned codec);
    HRESULT SetVideoSize(int width, int height);
    HRESULT SetSampleRate(unsigned index);
    HRESULT SetChannels(int channels);
    HRESULT SetFrameRate(float fps);
    const ConnectionSettings &Settings() const { return settings_; }
    // For the settings table, under FilterLock().
    ConnectionSettings &MutableSettings() { return settings_; }
    dsb::CCritSec *FilterLock() { return &filterLock_; }

    // Worker side.
    COskaSourceStream *PinForIndex(int index);
    IOskaStreamClientFactory *ClientFactory() const { return factory_; }
    StreamFrameRings &Rings() { return rings_; }
    // Whether the pin that plays this audio codec setting is connected.
    bool AudioPinConnected(unsigned audioCodec);

protected:
    bool IsOwnClock(IReferenceClock *clock) override;

private:
    void StopAfterFailedStart();
    void ReleaseFrameSource();
    void DisableAllPins();
    void ApplyVideoFormat(bool enable);
    void ApplyAudioFormat();
    // IStreamRingEvents (the session's thread)
    void RingEvent(long code, long param1, long param2) override;
    void AdjustClock(PresentationTime pts) override;

    dsb::CCritSec filterLock_;
    dsb::CCritSec fileNameLock_;
    ConnectionSettings settings_;
    COskaSourceStream *pins_[kPinCount] = {};
    COskaReferenceClock *ownClock_ = nullptr;
    StreamFrameRings rings_{this};
    COskaThread worker_{this};
    XSettingsTable settingsTable_{this};
    XOskaVersion version_{this};
    XOskaUavc uavc_{this};
    XOskaMain mainProp_{this};
    XOskaUsb usbProp_{this};
    XOskaFile fileProp_{this};
    XOskaStream streamProp_{this};
    IOskaStreamClientFactory *factory_ = nullptr;
    // Describes the media and takes the frames no pin wants; under the filter lock.
    COskaProtocol *frameSource_ = nullptr;
    bool rebuildPending_ = false;  // asked while a worker ran: done at the next Stop
    wchar_t *fileName_ = nullptr;
    bool timerRaised_ = false;
    ULONG_PTR gdiplusToken_ = 0;  // 0 when GDI+ did not start
    bool contextsLoaded_ = false;
    // The Main group's capture source kind at construction; the file source is never
    // offered, so the file-source interface is not handed out.
    int sourceKind_ = 0;
};

}  // namespace oska
