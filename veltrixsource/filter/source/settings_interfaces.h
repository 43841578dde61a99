// The filter's settings table (one object for the seven IVeltrixSrcFilter ids) and
// the six small interfaces over the per-user settings groups. Each is an object
// nested in the filter whose IUnknown is the filter's outer unknown.
#pragma once
#include "basefilter.h"
#include "src_filter_interfaces.h"
#include "talkback.h"

#include <atomic>

namespace oska {

// Named here without its definition because the filter's header includes this one and holds an
// object of each class below as a member.
class COskaSourceFilter;

// Forwards IUnknown to the filter's outer unknown.
#define OSKA_NESTED_IUNKNOWN                                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override { return Outer()->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return Outer()->AddRef(); }                                         \
    STDMETHODIMP_(ULONG) Release() override { return Outer()->Release(); }

// ITalkbackEvents is a private base, so a holder of the settings interface does not get the
// talk-back callback with it. The talk-back state at the end of the class has its own lock, apart
// from the filter lock that covers the connection settings.
class XSettingsTable final : public IVeltrixSrcFilter, private ITalkbackEvents {
public:
    // Stores the pointer and does nothing else with it, because the filter passes this from its
    // member initializers, before its own constructor body has run. No reference is taken: the
    // object lives inside the filter, and a counted one would keep the filter alive for good.
    explicit XSettingsTable(COskaSourceFilter *filter) : filter_(filter) {}
    ~XSettingsTable();
    // A reference taken on the nested object thereby counts for the whole filter, and a caller can
    // reach the filter's other interfaces from here, as COM identity requires.
    OSKA_NESTED_IUNKNOWN

    // The filter's Stop (and its end) switch talk-back off.
    void StopTalkback();

    STDMETHODIMP GetStreamFrameRate(float *fps) override;
    STDMETHODIMP GetStreamBitrate(float *bitsPerSecond) override;
    // The length is unsigned here but an int in the filter's own SetUserName, so a body that
    // passes it on has to convert it.
    STDMETHODIMP SetUserName(const char *text, unsigned len) override;
    STDMETHODIMP GetUserName(char *buffer, int *capacity) override;
    // The password has a setter and no matching getter, unlike the user name, host, file name and
    // SRTP key.
    STDMETHODIMP SetPassword(const char *text, unsigned len) override;
    STDMETHODIMP SetProtocol(int protocol) override;
    STDMETHODIMP GetProtocol(int *protocol) override;
    STDMETHODIMP SetHost(const char *text, unsigned len) override;
    STDMETHODIMP GetHost(char *buffer, int *capacity) override;
    STDMETHODIMP SetFileName(const char *text, unsigned len) override;
    STDMETHODIMP GetFileName(char *buffer, int *capacity) override;
    STDMETHODIMP SetPort(int port) override;
    STDMETHODIMP GetPort(int *port) override;
    STDMETHODIMP SetVideoCodec(unsigned codec) override;
    STDMETHODIMP GetVideoCodec(int *codec) override;
    STDMETHODIMP SetAudioCodec(unsigned codec) override;
    STDMETHODIMP GetAudioCodec(int *codec) override;
    STDMETHODIMP SetSampleRate(unsigned index) override;
    STDMETHODIMP GetSampleRate(int *index) override;
    STDMETHODIMP SetChannels(int channels) override;
    STDMETHODIMP GetChannels(int *channels) override;
    STDMETHODIMP SetVideoSize(int width, int height) override;
    STDMETHODIMP GetVideoSize(int *width, int *height) override;
    STDMETHODIMP SetFrameRate(float fps) override;
    STDMETHODIMP GetFrameRate(float *fps) override;
    STDMETHODIMP SetSRTPEnable(int enable) override;
    STDMETHODIMP GetSRTPEnable(int *enable) override;
    STDMETHODIMP SetSRTPKey(const char *text, unsigned len) override;
    STDMETHODIMP GetSRTPKey(char *buffer, int *capacity) override;
    STDMETHODIMP SetExtraParam(int value) override;
    STDMETHODIMP GetExtraParam(int *value) override;
    STDMETHODIMP SetInboundAudioType(unsigned type) override;
    STDMETHODIMP GetInboundAudioType(int *type) override;
    STDMETHODIMP SetInboundPort(int port) override;
    STDMETHODIMP GetInboundPort(int *port) override;
    STDMETHODIMP SetInboundStreaming(BOOL on) override;
    STDMETHODIMP GetInboundStreaming(int *on) override;
    STDMETHODIMP GetVolume(int *percent, unsigned mixerId) override;
    STDMETHODIMP SetVolume(unsigned percent, unsigned mixerId) override;
    STDMETHODIMP FindMixer(unsigned *count, unsigned *index) override;
    STDMETHODIMP SetInboundProtocol(int protocol) override;
    STDMETHODIMP GetInboundProtocol(int *protocol) override;
    STDMETHODIMP GetMotionRegions(int *out, int n) override;
    STDMETHODIMP GetMicList(MicDeviceInfo *list, int count) override;
    STDMETHODIMP GetMicCount(int *count) override;
    STDMETHODIMP GetMicVolume(int *percent, const MicDeviceInfo *mic) override;
    STDMETHODIMP SetMicVolume(unsigned percent, const MicDeviceInfo *mic) override;
    STDMETHODIMP SetBitrate(int bitRate) override;
    STDMETHODIMP SetMicrophone(const MicDeviceInfo *mic) override;
    STDMETHODIMP SetLowDelay(unsigned lowDelay) override;
    STDMETHODIMP GetLowDelay(int *lowDelay) override;

private:
    // Defined outside the class, since the filter is still an incomplete type at this point.
    IUnknown *Outer();
    // Comes on another thread than the host's calls and can overlap them, so state it shares with
    // the interface methods has to be atomic or under a lock.
    void TalkbackEnded() override;  // the talk-back thread
    COskaSourceFilter *filter_;
    // Talk-back requests, the session and the mixers.
    dsb::CCritSec talkLock_;
    // Starts as null, for no session. It is a plain pointer, so it has to be read and changed
    // under talkLock_.
    ITalkbackSession *talkback_ = nullptr;
    // Atomic, so that a thread can test it without taking talkLock_.
    std::atomic<bool> ending_{false};
    unsigned inboundAudioType_ = 0;
    int inboundPort_ = 0;
    std::atomic<int> inboundStreaming_{0};  // also cleared by the talk-back thread
    // A new filter starts with protocol 1, while the audio type, the port and the streaming flag
    // start at 0.
    int inboundProtocol_ = 1;
    MicDeviceInfo microphone_ = {};
};

// Holds no state but the back pointer, and the five classes after it are the same, so whatever
// they report or change is kept elsewhere.
class XOskaVersion final : public IOskaVersion {
public:
    explicit XOskaVersion(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP GetVersion(char *buffer, unsigned len) override;

private:
    IUnknown *Outer();
    COskaSourceFilter *filter_;
};

class XOskaUavc final : public IOskaUavcProp {
public:
    explicit XOskaUavc(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP Slot3() override { return S_OK; }
    // Like Slot3 and Slot7, it reports success and does nothing, so S_OK from these three does not
    // mean that a value was changed.
    STDMETHODIMP Slot4() override { return S_OK; }
    STDMETHODIMP Slot5(int *out) override;
    STDMETHODIMP Slot6(int value, int *out) override;
    STDMETHODIMP Slot7(int, int, int, int) override { return S_OK; }

private:
    IUnknown *Outer();
    COskaSourceFilter *filter_;
};

class XOskaMain final : public IOskaMainProp {
public:
    explicit XOskaMain(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP GetSource(int *kind) override;
    // The filter picks its frame source by the Main group's source kind, which it reads in
    // RebuildFrameSourceNow. A new kind in that group therefore reaches the pins with the next
    // rebuild, not at once.
    STDMETHODIMP SetSource(unsigned kind) override;

private:
    IUnknown *Outer();
    COskaSourceFilter *filter_;
};

class XOskaUsb final : public IOskaUSBProp {
public:
    explicit XOskaUsb(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP GetFormat(int *v) override;
    STDMETHODIMP SetFormat(int v) override;
    STDMETHODIMP GetH264Size(int *v) override;
    STDMETHODIMP SetH264Size(int v) override;
    STDMETHODIMP GetMJPEGSize(int *v) override;
    STDMETHODIMP SetMJPEGSize(int v) override;
    STDMETHODIMP GetH264Bitrate(int *v) override;
    STDMETHODIMP SetH264Bitrate(int v) override;
    STDMETHODIMP GetOSD(int *v) override;
    STDMETHODIMP SetOSD(int v) override;
    STDMETHODIMP GetOSDDefault(int *v) override;
    STDMETHODIMP SetOSDDefault(int v) override;
    STDMETHODIMP GetAppendHeader(int *v) override;
    STDMETHODIMP SetAppendHeader(int v) override;
    STDMETHODIMP GetAudio(int *type, int *rate, int *channels) override;
    STDMETHODIMP SetAudio(int type, int rate, int channels) override;

private:
    IUnknown *Outer();
    // Takes a field number, so the properties that are a single int can share one body instead of
    // repeating it.
    HRESULT Get(int field, int *v);
    HRESULT Set(int field, int v);
    COskaSourceFilter *filter_;
};

class XOskaFile final : public IOskaFileProp {
public:
    explicit XOskaFile(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP GetFileName(char *buffer, int len) override;
    // Not to be confused with two other names in the filter: the one in its connection settings,
    // set through the settings table, and the one that IFileSourceFilter's Load stores.
    STDMETHODIMP SetFileName(const char *text) override;
    STDMETHODIMP GetFrameRate(int *fps) override;
    STDMETHODIMP SetFrameRate(int fps) override;

private:
    IUnknown *Outer();
    COskaSourceFilter *filter_;
};

class XOskaStream final : public IOskaStreamProp {
public:
    explicit XOskaStream(COskaSourceFilter *filter) : filter_(filter) {}
    OSKA_NESTED_IUNKNOWN
    STDMETHODIMP GetStreamURL(char *buffer, int len) override;
    // The text comes without a length, so it has to end with a null character, unlike the text and
    // length pairs of the settings table.
    STDMETHODIMP SetStreamURL(const char *text) override;
    // The settings table has a method of this name too, but that one takes its capacity by pointer
    // and this one takes a plain value.
    STDMETHODIMP GetSRTPKey(char *buffer, int len) override;
    STDMETHODIMP SetSRTPKey(const char *text) override;

private:
    IUnknown *Outer();
    COskaSourceFilter *filter_;
};

}  // namespace oska
