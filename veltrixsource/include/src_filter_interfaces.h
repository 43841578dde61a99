// The source filter's COM settings interfaces as hosts and the property pages use
// them. One settings table serves the seven IVeltrixSrcFilter ids (each newer id
// only adds slots at the end); its slot order is binary interface and must not change.
// Texts are a char pointer and a length without the terminator, below 64.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <cstdint>

#pragma pack(push, 4)
// One microphone source line of a mixer's recording destination.
struct MicDeviceInfo {
    // Four 32-bit fields and a 64-byte name make 4 * 4 + 64 = 80 bytes. Every offset is already a
    // multiple of four, so there is no padding and 32-bit and 64-bit builds agree on the layout.
    uint32_t mixerId;
    uint32_t waveInId;  // the first wave-in device whose mixer this is
    uint32_t destinationLineId;
    uint32_t sourceIndex;
    // The characters are stored in the record itself, so copying the struct copies the name and
    // there is no separate string to free.
    char name[64];
};
#pragma pack(pop)
// GetMicList takes an array of these records, and a caller steps through it by the size it was
// compiled with: element 1 must start at byte 80, element 2 at byte 160.
static_assert(sizeof(MicDeviceInfo) == 80, "microphone record size");

// {1CB25A60-2D38-47DA-B087-3D291927E0A4} ... in the order the filter tests them.
static const GUID IID_IVeltrixSrcFilter = {
    0x1CB25A60, 0x2D38, 0x47DA, {0xB0, 0x87, 0x3D, 0x29, 0x19, 0x27, 0xE0, 0xA4}};
// The ids are unrelated values, so none can be computed from another. Being static const, each
// file that includes this header gets its own copy and needs no separate definition to link
// against.
static const GUID IID_IVeltrixSrcFilter2 = {
    0xDCA18A5E, 0xEFC0, 0x4599, {0xA4, 0x95, 0xC3, 0x7C, 0xA7, 0x6F, 0x0B, 0xEF}};
static const GUID IID_IVeltrixSrcFilter3 = {
    0xE45B4A00, 0xC23D, 0x4A76, {0xAC, 0xD4, 0x8C, 0x33, 0x70, 0xF0, 0xF2, 0xFE}};
static const GUID IID_IVeltrixSrcFilter4 = {
    0x629959D6, 0x6F6C, 0x42EB, {0xBF, 0xD6, 0x3C, 0x61, 0xDE, 0x27, 0x65, 0xE4}};
static const GUID IID_IVeltrixSrcFilter5 = {
    0x65FFC84A, 0x4CF1, 0x4465, {0x82, 0xC5, 0xCE, 0x5D, 0x18, 0x31, 0xCE, 0xD8}};
static const GUID IID_IVeltrixSrcFilter6 = {
    0xEE148F0F, 0x1AD1, 0x4A00, {0xAA, 0xA9, 0xEE, 0xC1, 0xF2, 0x2C, 0xAB, 0xE2}};
static const GUID IID_IVeltrixSrcFilter7 = {
    0x8A0B0A06, 0x36F6, 0x4E74, {0x89, 0xF2, 0x09, 0x9F, 0x86, 0x55, 0xA5, 0xA1}};
// Unlike the seven ids above, these six name interfaces with different tables. A pointer obtained
// under one must not be cast to another: slot 3 is GetVersion in IOskaVersion but GetSource in
// IOskaMainProp.
static const GUID IID_IOskaVersion = {0x1D1A29B2, 0xB235, 0x4409, {0xA3, 0xCE, 0xA6, 0x87, 0xF2, 0x0C, 0x52, 0x3E}};
static const GUID IID_IOskaUavcProp = {0x82AE89BB, 0x72A9, 0x4E8C, {0x84, 0xBE, 0xB5, 0x7C, 0xDE, 0x7A, 0xB6, 0x01}};
static const GUID IID_IOskaMainProp = {0xCEB94755, 0x2852, 0x4B7F, {0x9B, 0x3A, 0xEE, 0xD3, 0x9A, 0xFF, 0x4D, 0x6D}};
static const GUID IID_IOskaUSBProp = {0xFD54DC0A, 0x6E47, 0x4915, {0xAC, 0x95, 0xE8, 0x44, 0xD9, 0x9C, 0xC9, 0x5F}};
static const GUID IID_IOskaFileProp = {0xA1835784, 0x08BD, 0x4655, {0x8F, 0x40, 0x22, 0x7F, 0x69, 0x0F, 0xD3, 0x6F}};
static const GUID IID_IOskaStreamProp = {0xF1270B8A, 0xC39B, 0x4643, {0x93, 0x14, 0x8F, 0xF8, 0x3C, 0xC0, 0x4D, 0x92}};

// Slots 3..53. Getters answer E_POINTER for a null pointer; text getters take the
// buffer's capacity and answer E_INVALIDARG when it does not exceed the text.
struct IVeltrixSrcFilter : public IUnknown {
    // IUnknown fills slots 0 to 2, so the first method here is slot 3. Callers reach a method by
    // its table offset, 3 * 8 = 24 bytes in a 64-bit process, so parameter types are as binding as
    // the order.
    virtual HRESULT STDMETHODCALLTYPE GetStreamFrameRate(float *fps) = 0;                            // 3
    virtual HRESULT STDMETHODCALLTYPE GetStreamBitrate(float *bitsPerSecond) = 0;                    // 4
    virtual HRESULT STDMETHODCALLTYPE SetUserName(const char *text, unsigned len) = 0;               // 5
    // A five-character text needs a capacity of at least 6: a capacity of 5 only equals the text,
    // leaves no room for the terminator and is refused.
    virtual HRESULT STDMETHODCALLTYPE GetUserName(char *buffer, int *capacity) = 0;                  // 6
    // The password is write-only in this table: the next slot is already the protocol, so a host
    // cannot read the password back to show or copy it.
    virtual HRESULT STDMETHODCALLTYPE SetPassword(const char *text, unsigned len) = 0;               // 7
    virtual HRESULT STDMETHODCALLTYPE SetProtocol(int protocol) = 0;                                 // 8
    virtual HRESULT STDMETHODCALLTYPE GetProtocol(int *protocol) = 0;                                // 9
    virtual HRESULT STDMETHODCALLTYPE SetHost(const char *text, unsigned len) = 0;                   // 10
    virtual HRESULT STDMETHODCALLTYPE GetHost(char *buffer, int *capacity) = 0;                      // 11
    virtual HRESULT STDMETHODCALLTYPE SetFileName(const char *text, unsigned len) = 0;               // 12
    virtual HRESULT STDMETHODCALLTYPE GetFileName(char *buffer, int *capacity) = 0;                  // 13
    virtual HRESULT STDMETHODCALLTYPE SetPort(int port) = 0;                                         // 14
    virtual HRESULT STDMETHODCALLTYPE GetPort(int *port) = 0;                                        // 15
    // The setter takes unsigned while its getter returns int. A caller's -1 therefore arrives as
    // 4294967295, so a "less than zero" test on this argument can never be true.
    virtual HRESULT STDMETHODCALLTYPE SetVideoCodec(unsigned codec) = 0;                             // 16
    virtual HRESULT STDMETHODCALLTYPE GetVideoCodec(int *codec) = 0;                                 // 17
    virtual HRESULT STDMETHODCALLTYPE SetAudioCodec(unsigned codec) = 0;                             // 18
    virtual HRESULT STDMETHODCALLTYPE GetAudioCodec(int *codec) = 0;                                 // 19
    // The rate travels as an index, like sampleRateIndex in SrcFilterSettings, so do not pass a
    // value in hertz such as 8000.
    virtual HRESULT STDMETHODCALLTYPE SetSampleRate(unsigned index) = 0;                             // 20
    virtual HRESULT STDMETHODCALLTYPE GetSampleRate(int *index) = 0;                                 // 21
    virtual HRESULT STDMETHODCALLTYPE SetChannels(int channels) = 0;                                 // 22
    virtual HRESULT STDMETHODCALLTYPE GetChannels(int *channels) = 0;                                // 23
    // Both dimensions go in one call, so no other call can fall between a new width and the old
    // height.
    virtual HRESULT STDMETHODCALLTYPE SetVideoSize(int width, int height) = 0;                       // 24
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(int *width, int *height) = 0;                     // 25
    virtual HRESULT STDMETHODCALLTYPE SetFrameRate(float fps) = 0;                                   // 26
    virtual HRESULT STDMETHODCALLTYPE GetFrameRate(float *fps) = 0;                                  // 27
    virtual HRESULT STDMETHODCALLTYPE SetSRTPEnable(int enable) = 0;                                 // 28
    virtual HRESULT STDMETHODCALLTYPE GetSRTPEnable(int *enable) = 0;                                // 29
    virtual HRESULT STDMETHODCALLTYPE SetSRTPKey(const char *text, unsigned len) = 0;                // 30
    virtual HRESULT STDMETHODCALLTYPE GetSRTPKey(char *buffer, int *capacity) = 0;                   // 31
    virtual HRESULT STDMETHODCALLTYPE SetExtraParam(int value) = 0;                                  // 32
    virtual HRESULT STDMETHODCALLTYPE GetExtraParam(int *value) = 0;                                 // 33
    virtual HRESULT STDMETHODCALLTYPE SetInboundAudioType(unsigned type) = 0;                        // 34
    virtual HRESULT STDMETHODCALLTYPE GetInboundAudioType(int *type) = 0;                            // 35
    virtual HRESULT STDMETHODCALLTYPE SetInboundPort(int port) = 0;                                  // 36
    virtual HRESULT STDMETHODCALLTYPE GetInboundPort(int *port) = 0;                                 // 37
    // BOOL is a typedef of int, so this setter and the int pointer of its getter have the same
    // width.
    virtual HRESULT STDMETHODCALLTYPE SetInboundStreaming(BOOL on) = 0;                              // 38
    virtual HRESULT STDMETHODCALLTYPE GetInboundStreaming(int *on) = 0;                              // 39
    virtual HRESULT STDMETHODCALLTYPE GetVolume(int *percent, unsigned mixerId) = 0;                 // 40
    // Both arguments are unsigned, so swapping them compiles without a warning. The percentage
    // comes first and the mixer second, as in GetVolume.
    virtual HRESULT STDMETHODCALLTYPE SetVolume(unsigned percent, unsigned mixerId) = 0;             // 41
    virtual HRESULT STDMETHODCALLTYPE FindMixer(unsigned *count, unsigned *index) = 0;               // 42
    virtual HRESULT STDMETHODCALLTYPE SetInboundProtocol(int protocol) = 0;                          // 43
    virtual HRESULT STDMETHODCALLTYPE GetInboundProtocol(int *protocol) = 0;                         // 44
    // The count is passed by value, so the call cannot use it to report how many ints were
    // written. The caller provides the array and must make it hold at least n ints.
    virtual HRESULT STDMETHODCALLTYPE GetMotionRegions(int *out, int n) = 0;                         // 45
    // The caller allocates the array, so GetMicCount has to be called first although its slot
    // comes later. For three microphones that is 3 * 80 = 240 bytes and a count of 3.
    virtual HRESULT STDMETHODCALLTYPE GetMicList(MicDeviceInfo *list, int count) = 0;                // 46
    virtual HRESULT STDMETHODCALLTYPE GetMicCount(int *count) = 0;                                   // 47
    // The microphone is given as a whole record, not as a position in the list, so pass an element
    // that GetMicList filled in.
    virtual HRESULT STDMETHODCALLTYPE GetMicVolume(int *percent, const MicDeviceInfo *mic) = 0;      // 48
    virtual HRESULT STDMETHODCALLTYPE SetMicVolume(unsigned percent, const MicDeviceInfo *mic) = 0;  // 49
    // This setter has no getter in the table. GetStreamBitrate in slot 4 is no mirror of it, since
    // that one returns a float.
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(int bitRate) = 0;                                   // 50
    virtual HRESULT STDMETHODCALLTYPE SetMicrophone(const MicDeviceInfo *mic) = 0;                   // 51
    virtual HRESULT STDMETHODCALLTYPE SetLowDelay(unsigned lowDelay) = 0;                            // 52
    // Slots 3 to 53 make 51 methods. A further method belongs after this one: inserted anywhere
    // earlier, it would make existing hosts call the wrong function.
    virtual HRESULT STDMETHODCALLTYPE GetLowDelay(int *lowDelay) = 0;                                // 53
};
// The later ids answer the same table.
using IVeltrixSrcFilter2 = IVeltrixSrcFilter;
using IVeltrixSrcFilter3 = IVeltrixSrcFilter;
using IVeltrixSrcFilter4 = IVeltrixSrcFilter;
using IVeltrixSrcFilter5 = IVeltrixSrcFilter;
using IVeltrixSrcFilter6 = IVeltrixSrcFilter;
using IVeltrixSrcFilter7 = IVeltrixSrcFilter;

// The text takes 8 characters for the time, 3 for the separator and 11 for the date, 22 in all, so
// a buffer needs 23 bytes to hold it with its terminator.
struct IOskaVersion : public IUnknown {
    // "<hh:mm:ss> @ <Mmm dd yyyy>", the time and date the filter was built.
    virtual HRESULT STDMETHODCALLTYPE GetVersion(char *buffer, unsigned len) = 0;
};

// Kept for hosts that probe for it; it does nothing.
struct IOskaUavcProp : public IUnknown {
    // The numbers in these names are table positions counted after IUnknown's three. All five
    // entries have to stay, because dropping one would shift the later ones under a host that
    // calls them.
    virtual HRESULT STDMETHODCALLTYPE Slot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot5(int *out) = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot6(int value, int *out) = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot7(int, int, int, int) = 0;
};

// The per-user settings groups (they reach the registry when a filter is released).
struct IOskaMainProp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSource(int *kind) = 0;  // 0 USB, 2 stream
    virtual HRESULT STDMETHODCALLTYPE SetSource(unsigned kind) = 0;
};

// Here each getter comes before its setter, the reverse of most pairs in IVeltrixSrcFilter.
// Swapping a pair would make a compiled caller's plain value be taken for a pointer. The eight
// pairs fill slots 3 to 18.
struct IOskaUSBProp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetFormat(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFormat(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetH264Size(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetH264Size(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMJPEGSize(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMJPEGSize(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetH264Bitrate(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetH264Bitrate(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOSD(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOSD(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOSDDefault(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOSDDefault(int v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAppendHeader(int *v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAppendHeader(int v) = 0;
    // Type, rate and channels are read together, and set together below, so a caller handles them
    // as one combination. All three are ints, so the compiler will not notice a wrong order.
    virtual HRESULT STDMETHODCALLTYPE GetAudio(int *type, int *rate, int *channels) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudio(int type, int rate, int channels) = 0;
};

// These text methods differ from their namesakes in IVeltrixSrcFilter: the getter takes its length
// by value, and the setter takes none, so its text has to be zero-terminated.
struct IOskaFileProp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetFileName(char *buffer, int len) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFileName(const char *text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameRate(int *fps) = 0;
    // The rate is a whole number here but a float in IVeltrixSrcFilter: passing 29.97f converts to
    // 29.
    virtual HRESULT STDMETHODCALLTYPE SetFrameRate(int fps) = 0;
};

// GetSRTPKey and SetSRTPKey also exist in IVeltrixSrcFilter with other parameters. A class that
// inherits both interfaces sees them as overloads and has to override each one.
struct IOskaStreamProp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamURL(char *buffer, int len) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamURL(const char *text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSRTPKey(char *buffer, int len) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSRTPKey(const char *text) = 0;
};
