// The filter's settings table called the way a host's compiled code calls it: by
// slot number, through each of the seven interface ids, with the slot list and ids
// written out here rather than taken from the filter's header. Also the six small
// interfaces over the per-user settings groups and the media types a codec choice
// gives the pins.
#include "graph_helpers.h"

#include <windows.h>
#include <amvideo.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guids.h"

namespace {

using testgraph::Ptr;
using testgraph::WindowsPath;

// Drives the filter purely through raw vtable slots, so a moved slot, a changed argument list or a
// different result code shows up here as it would in an already compiled host. Each test creates a
// filter, queries it for an interface id and passes the pointer with a slot number to Call. The
// codec test then looks at the pins to see what the stored settings produced. The last test reads
// the system mixers on its own and compares them with the filter's answers. COM is initialised
// once for the whole run, before the first test.
const GUID kSettingsIds[7] = {
    {0x1CB25A60, 0x2D38, 0x47DA, {0xB0, 0x87, 0x3D, 0x29, 0x19, 0x27, 0xE0, 0xA4}},
    {0xDCA18A5E, 0xEFC0, 0x4599, {0xA4, 0x95, 0xC3, 0x7C, 0xA7, 0x6F, 0x0B, 0xEF}},
    {0xE45B4A00, 0xC23D, 0x4A76, {0xAC, 0xD4, 0x8C, 0x33, 0x70, 0xF0, 0xF2, 0xFE}},
    {0x629959D6, 0x6F6C, 0x42EB, {0xBF, 0xD6, 0x3C, 0x61, 0xDE, 0x27, 0x65, 0xE4}},
    {0x65FFC84A, 0x4CF1, 0x4465, {0x82, 0xC5, 0xCE, 0x5D, 0x18, 0x31, 0xCE, 0xD8}},
    {0xEE148F0F, 0x1AD1, 0x4A00, {0xAA, 0xA9, 0xEE, 0xC1, 0xF2, 0x2C, 0xAB, 0xE2}},
    {0x8A0B0A06, 0x36F6, 0x4E74, {0x89, 0xF2, 0x09, 0x9F, 0x86, 0x55, 0xA5, 0xA1}},
};
// Each of these six interfaces numbers its own methods from slot 3, after the three of IUnknown.
// The slot numbers used with them are therefore unrelated to the Slot enum, which describes the
// settings table alone.
const GUID kVersionId = {0x1D1A29B2, 0xB235, 0x4409, {0xA3, 0xCE, 0xA6, 0x87, 0xF2, 0x0C, 0x52, 0x3E}};
const GUID kUavcId = {0x82AE89BB, 0x72A9, 0x4E8C, {0x84, 0xBE, 0xB5, 0x7C, 0xDE, 0x7A, 0xB6, 0x01}};
const GUID kMainId = {0xCEB94755, 0x2852, 0x4B7F, {0x9B, 0x3A, 0xEE, 0xD3, 0x9A, 0xFF, 0x4D, 0x6D}};
const GUID kUsbId = {0xFD54DC0A, 0x6E47, 0x4915, {0xAC, 0x95, 0xE8, 0x44, 0xD9, 0x9C, 0xC9, 0x5F}};
const GUID kFileId = {0xA1835784, 0x08BD, 0x4655, {0x8F, 0x40, 0x22, 0x7F, 0x69, 0x0F, 0xD3, 0x6F}};
const GUID kStreamId = {0xF1270B8A, 0xC39B, 0x4643, {0x93, 0x14, 0x8F, 0xF8, 0x3C, 0xC0, 0x4D, 0x92}};

// Slots of the settings table.
enum Slot {
    // Slots 0 to 2 belong to IUnknown, so the first own method is 3 and each later name takes the
    // next number. Inserting, removing or reordering a name shifts every slot after it, and Call
    // would then reach a different function with the wrong arguments.
    GetStreamFrameRate = 3,
    GetStreamBitrate,
    SetUserName,
    GetUserName,
    // The password has no getter in the table, so its steps can check only the result code of the
    // setter.
    SetPassword,
    SetProtocol,
    GetProtocol,
    SetHost,
    GetHost,
    SetFileName,
    GetFileName,
    SetPort,
    GetPort,
    SetVideoCodec,
    GetVideoCodec,
    SetAudioCodec,
    GetAudioCodec,
    SetSampleRate,
    GetSampleRate,
    SetChannels,
    GetChannels,
    SetVideoSize,
    GetVideoSize,
    SetFrameRate,
    GetFrameRate,
    SetSRTPEnable,
    GetSRTPEnable,
    SetSRTPKey,
    GetSRTPKey,
    SetExtraParam,
    GetExtraParam,
    SetInboundAudioType,
    GetInboundAudioType,
    SetInboundPort,
    GetInboundPort,
    SetInboundStreaming,
    GetInboundStreaming,
    GetVolume,
    SetVolume,
    FindMixer,
    SetInboundProtocol,
    GetInboundProtocol,
    GetMotionRegions,
    GetMicList,
    GetMicCount,
    GetMicVolume,
    SetMicVolume,
    SetBitrate,
    SetMicrophone,
    SetLowDelay,
    GetLowDelay
};
// The last slot is 53 and counting starts at 0, which gives 54 entries: 3 from IUnknown and 51
// named above. A name added or dropped by mistake stops the build here.
static_assert(GetLowDelay == 53, "54 slots");

// The filter reads and writes this record through a bare pointer, so field order and sizes are
// part of the binary contract. Four 32-bit numbers and 64 characters make 80 bytes with no
// padding.
struct Mic {
    uint32_t mixer, waveIn, line, source;
    char name[64];
};

// The function type is built from the arguments exactly as passed, with no conversion to what the
// method expects. That is why callers write 63u, 30.0f or a cast null pointer: a bare nullptr
// would deduce its own type, and an int in place of a float would travel in the wrong register or
// form.
template <typename... A>
HRESULT Call(void *itf, int slot, A... a)
{
    using Fn = HRESULT(STDMETHODCALLTYPE *)(void *, A...);
    // A COM pointer points at an object whose first word is the address of its function table. The
    // double cast reads that word, the index picks the entry, and the interface pointer itself
    // goes in as the hidden first argument.
    return reinterpret_cast<Fn>((*static_cast<void ***>(itf))[slot])(itf, a...);
}

HRESULT MakeFilter(IBaseFilter **out) { return testgraph::CreateFilterFromModule(out); }

// A failed ASSERT in SetUp is fatal for the environment, and TearDown balances the one
// CoInitializeEx call after the last test has released its interfaces.
class ComEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
// Registration has to happen before the tests are run, which initialising a namespace-scope
// variable ensures. The test framework takes ownership of the object, so nothing here may delete
// it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new ComEnv);

// The two sides of the text limit: 63 characters plus a terminator fill 64 bytes and are accepted
// as a user name, while 64 characters are refused for the user name, the password and the key.
const std::string k63(63, 'u'), k64(64, 'u');

// One call with its expected result. The lambdas capture the test's local variables by reference,
// so a step can leave a value for its own check or for a later step, and must not outlive the loop
// iteration that owns them.
struct Step {
    const char *what;
    std::function<HRESULT(void *)> call;
    HRESULT expected;
    std::function<bool()> after;  // what must hold afterwards (optional)
};

TEST(SettingsTable, EveryIdAnswersOneTableWithItsChecks)
{
    for (int id = 0; id < 7; ++id) {
        SCOPED_TRACE("settings id " + std::to_string(id + 1));
        // A new filter for each id keeps the values stored in one round from satisfying the reads
        // of the next.
        Ptr<IBaseFilter> f;
        ASSERT_EQ(MakeFilter(f.put()), S_OK);
        Ptr<IUnknown> t;
        ASSERT_EQ(f->QueryInterface(kSettingsIds[id], t.pv()), S_OK);
        // COM requires that asking any interface of an object for IUnknown gives the same pointer.
        // Equal pointers here show that the settings table belongs to the filter object itself and
        // not to a separate one.
        Ptr<IUnknown> identity, back;
        f->QueryInterface(IID_IUnknown, identity.pv());
        ASSERT_EQ(t->QueryInterface(IID_IUnknown, back.pv()), S_OK);
        EXPECT_EQ(back.p, identity.p);

        char buf[80];
        // The capacity goes in counting the terminator and comes back as the text length without
        // it. For the host "abc", capacity 2 is refused and returns 3, capacity 3 is still refused
        // because the terminator does not fit, and capacity 4 succeeds and returns 3.
        int cap = 0, v = 0, w = 0;
        float fl = 0;
        // One more than the 32 regions the method accepts, so the refused request for 33 still
        // names a buffer of that true size.
        int regions[33];
        // clang-format off
        const std::vector<Step> steps = {
            {"frame rate, nothing received", [&](void *p) { return Call(p, GetStreamFrameRate, &fl); }, S_OK,
             [&] { return fl == 0.0f; }},
            {"user 63", [&](void *p) { return Call(p, SetUserName, k63.c_str(), 63u); }, S_OK, nullptr},
            {"user 64", [&](void *p) { return Call(p, SetUserName, k64.c_str(), 64u); }, E_INVALIDARG, nullptr},
            {"user null", [&](void *p) { return Call(p, SetUserName, static_cast<const char *>(nullptr), 0u); },
             E_POINTER, nullptr},
            {"user, small capacity kept", [&](void *p) { cap = 63; return Call(p, GetUserName, buf, &cap); },
             E_INVALIDARG, [&] { return cap == 63; }},
            {"user read", [&](void *p) { cap = 64; return Call(p, GetUserName, buf, &cap); }, S_OK,
             [&] { return cap == 63 && std::string(buf) == k63; }},
            {"password 64", [&](void *p) { return Call(p, SetPassword, k64.c_str(), 64u); }, E_INVALIDARG, nullptr},
            {"host abc", [&](void *p) { return Call(p, SetHost, "abc", 3u); }, S_OK, nullptr},
            {"host, capacity 2 gets the length", [&](void *p) { cap = 2; return Call(p, GetHost, buf, &cap); },
             E_INVALIDARG, [&] { return cap == 3; }},
            {"host, capacity 3", [&](void *p) { cap = 3; return Call(p, GetHost, buf, &cap); }, E_INVALIDARG,
             [&] { return cap == 3; }},
            {"host, capacity 4", [&](void *p) { cap = 4; std::memset(buf, 'z', sizeof buf); return Call(p, GetHost, buf, &cap); },
             S_OK, [&] { return cap == 3 && std::memcmp(buf, "abc", 4) == 0; }},
            {"file name", [&](void *p) { return Call(p, SetFileName, "live.sdp", 8u); }, S_OK, nullptr},
            {"file name, small", [&](void *p) { cap = 1; return Call(p, GetFileName, buf, &cap); }, E_INVALIDARG,
             [&] { return cap == 8; }},
            {"protocol 0", [&](void *p) { return Call(p, SetProtocol, 0); }, E_INVALIDARG, nullptr},
            {"protocol 7", [&](void *p) { return Call(p, SetProtocol, 7); }, E_INVALIDARG, nullptr},
            {"protocol 6", [&](void *p) { return Call(p, SetProtocol, 6); }, S_OK, nullptr},
            {"protocol kept", [&](void *p) { return Call(p, GetProtocol, &v); }, S_OK, [&] { return v == 6; }},
            {"port", [&](void *p) { return Call(p, SetPort, 8554); }, S_OK, nullptr},
            {"port read", [&](void *p) { return Call(p, GetPort, &v); }, S_OK, [&] { return v == 8554; }},
            {"video codec 4", [&](void *p) { return Call(p, SetVideoCodec, 4u); }, E_INVALIDARG, nullptr},
            {"audio codec 6", [&](void *p) { return Call(p, SetAudioCodec, 6u); }, E_INVALIDARG, nullptr},
            {"audio codec 5", [&](void *p) { return Call(p, SetAudioCodec, 5u); }, S_OK, nullptr},
            {"rate 0", [&](void *p) { return Call(p, SetSampleRate, 0u); }, E_INVALIDARG, nullptr},
            {"rate 10", [&](void *p) { return Call(p, SetSampleRate, 10u); }, E_INVALIDARG, nullptr},
            {"rate 1", [&](void *p) { return Call(p, SetSampleRate, 1u); }, S_OK, nullptr},
            {"rate read", [&](void *p) { return Call(p, GetSampleRate, &v); }, S_OK, [&] { return v == 1; }},
            {"channels 0", [&](void *p) { return Call(p, SetChannels, 0); }, E_INVALIDARG, nullptr},
            {"channels 9", [&](void *p) { return Call(p, SetChannels, 9); }, E_INVALIDARG, nullptr},
            {"size too small", [&](void *p) { return Call(p, SetVideoSize, 15, 480); }, E_INVALIDARG, nullptr},
            {"size", [&](void *p) { return Call(p, SetVideoSize, 640, 360); }, S_OK, nullptr},
            {"size read", [&](void *p) { return Call(p, GetVideoSize, &v, &w); }, S_OK,
             [&] { return v == 640 && w == 360; }},
            {"size, null", [&](void *p) { return Call(p, GetVideoSize, &v, static_cast<int *>(nullptr)); },
             E_POINTER, nullptr},
            {"fps 30", [&](void *p) { return Call(p, SetFrameRate, 30.0f); }, S_OK, nullptr},
            {"fps 30.5", [&](void *p) { return Call(p, SetFrameRate, 30.5f); }, E_INVALIDARG, nullptr},
            {"fps 0", [&](void *p) { return Call(p, SetFrameRate, 0.0f); }, E_INVALIDARG, nullptr},
            {"fps kept", [&](void *p) { return Call(p, GetFrameRate, &fl); }, S_OK, [&] { return fl == 30.0f; }},
            {"key empty", [&](void *p) { return Call(p, SetSRTPKey, "", 0u); }, E_INVALIDARG, nullptr},
            {"key 64", [&](void *p) { return Call(p, SetSRTPKey, k64.c_str(), 64u); }, E_INVALIDARG, nullptr},
            {"key 4", [&](void *p) { return Call(p, SetSRTPKey, "ABCD", 4u); }, S_OK, nullptr},
            {"key read", [&](void *p) { cap = 5; return Call(p, GetSRTPKey, buf, &cap); }, S_OK,
             [&] { return std::string(buf) == "ABCD"; }},
            {"extra", [&](void *p) { return Call(p, SetExtraParam, -5); }, S_OK, nullptr},
            {"extra read", [&](void *p) { return Call(p, GetExtraParam, &v); }, S_OK, [&] { return v == -5; }},
            {"inbound type 6", [&](void *p) { return Call(p, SetInboundAudioType, 6u); }, E_INVALIDARG, nullptr},
            {"inbound type 2", [&](void *p) { return Call(p, SetInboundAudioType, 2u); }, S_OK, nullptr},
            {"inbound protocol 4", [&](void *p) { return Call(p, SetInboundProtocol, 4); }, E_INVALIDARG, nullptr},
            {"inbound protocol 0", [&](void *p) { return Call(p, SetInboundProtocol, 0); }, E_INVALIDARG, nullptr},
            {"inbound protocol 1", [&](void *p) { return Call(p, SetInboundProtocol, 1); }, S_OK, nullptr},
            {"inbound protocol read", [&](void *p) { return Call(p, GetInboundProtocol, &v); }, S_OK,
             [&] { return v == 1; }},
            {"talk-back start fails", [&](void *p) { return Call(p, SetInboundStreaming, TRUE); }, E_FAIL, nullptr},
            {"talk-back reads off", [&](void *p) { v = 7; return Call(p, GetInboundStreaming, &v); }, S_OK,
             [&] { return v == 0; }},
            {"regions 33", [&](void *p) { return Call(p, GetMotionRegions, regions, 33); }, E_INVALIDARG, nullptr},
            {"regions 0 writes nothing",
             [&](void *p) { regions[0] = -1; return Call(p, GetMotionRegions, regions, 0); }, S_OK,
             [&] { return regions[0] == -1; }},
            {"regions 32", [&](void *p) { regions[31] = -1; return Call(p, GetMotionRegions, regions, 32); }, S_OK,
             [&] { return regions[31] == 0; }},
            {"regions null", [&](void *p) { return Call(p, GetMotionRegions, static_cast<int *>(nullptr), 1); },
             E_POINTER, nullptr},
            {"low delay 2", [&](void *p) { return Call(p, SetLowDelay, 2u); }, E_INVALIDARG, nullptr},
            {"low delay 1", [&](void *p) { return Call(p, SetLowDelay, 1u); }, S_OK, nullptr},
            {"low delay read", [&](void *p) { return Call(p, GetLowDelay, &v); }, S_OK, [&] { return v == 1; }},
            {"microphone null", [&](void *p) { return Call(p, SetMicrophone, static_cast<const Mic *>(nullptr)); },
             E_POINTER, nullptr},
            {"mic volume 101", [&](void *p) { Mic m = {}; return Call(p, SetMicVolume, 101u, &m); }, E_INVALIDARG,
             nullptr},
        };
        // clang-format on
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            // EXPECT lets the remaining steps run after a mismatch. Since later steps build on
            // earlier ones, the first failure reported is the one to look at.
            EXPECT_EQ(s.call(t.p), s.expected);
            // A step given nullptr holds an empty std::function, which tests as false; calling it
            // would throw.
            if (s.after) {
                EXPECT_TRUE(s.after());
            }
        }
        // Every getter refuses a null pointer.
        for (int slot : {GetStreamFrameRate, GetStreamBitrate, GetProtocol, GetPort, GetVideoCodec, GetAudioCodec,
                         GetSampleRate, GetChannels, GetFrameRate, GetSRTPEnable, GetExtraParam, GetInboundAudioType,
                         GetInboundPort, GetInboundStreaming, GetInboundProtocol, GetMicCount, GetLowDelay})
            EXPECT_EQ(Call(t.p, slot, static_cast<void *>(nullptr)), E_POINTER) << "slot " << slot;
        // Text getters take two pointers, so each is passed as null in turn while the other is
        // valid. The capacity is set again for every slot because a getter may write to it.
        for (int slot : {GetUserName, GetHost, GetFileName, GetSRTPKey}) {
            cap = 10;
            EXPECT_EQ(Call(t.p, slot, static_cast<char *>(nullptr), &cap), E_POINTER) << "slot " << slot;
            EXPECT_EQ(Call(t.p, slot, buf, static_cast<int *>(nullptr)), E_POINTER) << "slot " << slot;
        }
    }
}

// Covers the opposite machine to the audio server test: it runs only where the system reports no
// mixer, so mixer id 0 is already out of range.
TEST(SettingsTable, WithoutAudioDevicesEveryMixerCallIsRefused)
{
    if (mixerGetNumDevs() != 0)
        GTEST_SKIP() << "this machine has mixers";
    Ptr<IBaseFilter> f;
    ASSERT_EQ(MakeFilter(f.put()), S_OK);
    Ptr<IUnknown> t;
    ASSERT_EQ(f->QueryInterface(kSettingsIds[6], t.pv()), S_OK);
    // The starting values are ones the calls would not return here. A count of 0 must therefore
    // have been written, and a percent still at -1 shows that the refused volume reads left it
    // alone.
    int percent = -1, count = -1;
    unsigned mixers = 99, index = 0;
    Mic list[4] = {}, mic = {};
    EXPECT_EQ(Call(t.p, GetVolume, &percent, 0u), E_INVALIDARG);
    EXPECT_EQ(Call(t.p, SetVolume, 50u, 0u), E_INVALIDARG);
    EXPECT_EQ(Call(t.p, SetVolume, 101u, 0u), E_INVALIDARG);
    EXPECT_EQ(Call(t.p, FindMixer, &mixers, &index), E_INVALIDARG);
    // The mixer count is written even though the call is refused, so a caller can tell "no mixers"
    // from its own starting value.
    EXPECT_EQ(mixers, 0u);
    EXPECT_EQ(Call(t.p, GetMicCount, &count), S_OK);
    EXPECT_EQ(count, 0);
    // A list with room for nothing fails, while room for four entries succeeds with no microphone
    // to report.
    EXPECT_EQ(Call(t.p, GetMicList, list, 0), E_FAIL);
    EXPECT_EQ(Call(t.p, GetMicList, list, 4), S_OK);
    EXPECT_EQ(Call(t.p, GetMicList, static_cast<Mic *>(nullptr), 4), E_POINTER);
    EXPECT_EQ(Call(t.p, GetMicVolume, &percent, &mic), E_INVALIDARG);
    EXPECT_EQ(Call(t.p, SetMicVolume, 50u, &mic), E_INVALIDARG);
    EXPECT_EQ(percent, -1);
    // An all-zero record is accepted with no mixer present, so success from this call is no sign
    // that a device exists.
    EXPECT_EQ(Call(t.p, SetMicrophone, &mic), S_OK);
}

// What a pin offers: none while disabled, else its first media type.
struct Offer {
    // Stays false on each early return of Offered, so a pin that is not found, cannot be
    // enumerated or has no type all look the same to the tests.
    bool enabled = false;
    GUID subtype = GUID_NULL;
    std::vector<BYTE> format;
};

// Reads the pin as a graph would, by finding it by name and asking its enumerator for a first
// type, so the result reflects what a downstream filter would be offered.
Offer Offered(IBaseFilter *f, const wchar_t *pin)
{
    Offer o;
    Ptr<IPin> p;
    if (FAILED(f->FindPin(pin, p.put())))
        return o;
    Ptr<IEnumMediaTypes> types;
    if (FAILED(p->EnumMediaTypes(types.put())))
        return o;
    AM_MEDIA_TYPE *mt = nullptr;
    ULONG n = 0;
    // Next returns S_OK only when it delivers the full number asked for; an empty enumerator gives
    // another success code, which a FAILED check would let through.
    if (types->Next(1, &mt, &n) != S_OK || n != 1)
        return o;
    o.enabled = true;
    o.subtype = mt->subtype;
    // The format block is copied before it is freed. The caller owns both the media type and its
    // format block, and the block has to go first because its address is stored in the structure.
    o.format.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
    return o;
}

// After every codec choice all pins of that kind are looked at, not just the chosen one. This
// catches a choice that enables its pin but forgets to disable the one from the row before.
TEST(SettingsTable, CodecChoiceFormatsAndEnablesItsPin)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(MakeFilter(f.put()), S_OK);
    Ptr<IUnknown> t;
    ASSERT_EQ(f->QueryInterface(kSettingsIds[6], t.pv()), S_OK);
    const wchar_t *videoPins[] = {L"h264", L"mjpeg", L"mpeg4"};
    struct Video {
        unsigned codec;
        const wchar_t *pin;  // null: none enabled
        DWORD fourcc;
    } video[] = {{2, L"mjpeg", MAKEFOURCC('M', 'J', 'P', 'G')},
                 {3, L"h264", MAKEFOURCC('h', '2', '6', '4')},
                 {1, L"mpeg4", MAKEFOURCC('X', 'V', 'I', 'D')},
                 {0, nullptr, 0}};
    // Size and frame rate are stored before any codec is chosen, so each codec's format must pick
    // them up from the settings.
    ASSERT_EQ(Call(t.p, SetVideoSize, 1280, 720), S_OK);
    ASSERT_EQ(Call(t.p, SetFrameRate, 25.0f), S_OK);
    for (const Video &c : video) {
        SCOPED_TRACE("video codec " + std::to_string(c.codec));
        ASSERT_EQ(Call(t.p, SetVideoCodec, c.codec), S_OK);
        for (const wchar_t *pin : videoPins) {
            bool chosen = c.pin && std::wcscmp(pin, c.pin) == 0;
            Offer o = Offered(f.p, pin);
            EXPECT_EQ(o.enabled, chosen);
            if (chosen) {
                // The size check must stop the test, since the next line reads the raw bytes as a
                // structure of that size.
                ASSERT_GE(o.format.size(), sizeof(VIDEOINFOHEADER));
                auto *vi = reinterpret_cast<const VIDEOINFOHEADER *>(o.format.data());
                EXPECT_EQ(vi->bmiHeader.biCompression, c.fourcc);
                EXPECT_EQ(vi->bmiHeader.biWidth, 1280);
                // Frame time is counted in units of 100 ns, so 25 frames a second give 10,000,000
                // / 25 = 400,000.
                EXPECT_EQ(vi->AvgTimePerFrame, 400000);
            }
        }
    }

    // The first field spells the name when its bytes are read from lowest to highest: 73, 61, 6D,
    // 72. Its lower 16 bits, 0x6173, are the format tag expected in the row for codec 4.
    const GUID samr = {0x726D6173, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    struct Audio {
        unsigned codec;
        const wchar_t *pin;
        WORD tag;
        DWORD rate;
        WORD channels, bits;
        GUID subtype;
    } audio[] = {{3, L"aac", 0xFF, 44100, 2, 16, GUID_NULL}, {1, L"pcm", 6, 8000, 1, 8, GUID_NULL},
                 {2, L"pcm", 7, 8000, 1, 8, GUID_NULL},      {4, L"pcm", 0x6173, 8000, 1, 16, samr},
                 {5, nullptr, 0, 0, 0, 0, GUID_NULL},        {0, nullptr, 0, 0, 0, 0, GUID_NULL}};
    // The sample rate is given as a code, not in hertz: 8 leads to 44100 here and 9 to 48000
    // further down. Only codec 3 follows the stored rate and channel count; codecs 1, 2 and 4 must
    // offer 8000 Hz mono despite these settings.
    ASSERT_EQ(Call(t.p, SetSampleRate, 8u), S_OK);
    ASSERT_EQ(Call(t.p, SetChannels, 2), S_OK);
    for (const Audio &c : audio) {
        SCOPED_TRACE("audio codec " + std::to_string(c.codec));
        ASSERT_EQ(Call(t.p, SetAudioCodec, c.codec), S_OK);
        for (const wchar_t *pin : {L"aac", L"pcm"}) {
            bool chosen = c.pin && std::wcscmp(pin, c.pin) == 0;
            Offer o = Offered(f.p, pin);
            EXPECT_EQ(o.enabled, chosen);
            if (!chosen)
                continue;
            ASSERT_GE(o.format.size(), sizeof(WAVEFORMATEX));
            auto *wf = reinterpret_cast<const WAVEFORMATEX *>(o.format.data());
            EXPECT_EQ(wf->wFormatTag, c.tag);
            EXPECT_EQ(wf->nSamplesPerSec, c.rate);
            EXPECT_EQ(wf->nChannels, c.channels);
            EXPECT_EQ(wf->wBitsPerSample, c.bits);
            // GUID_NULL in the row for codec 3 only fills the field, so its subtype is not
            // compared. For codecs 1 and 2 it is a real expectation.
            if (c.codec != 3) {
                EXPECT_TRUE(o.subtype == c.subtype);
            }
        }
    }
    // A rate change re-applies the chosen codec's format.
    ASSERT_EQ(Call(t.p, SetAudioCodec, 3u), S_OK);
    // The codec is not set again after this, so 48000 on the pin can come only from the rate
    // setter rebuilding the format.
    ASSERT_EQ(Call(t.p, SetSampleRate, 9u), S_OK);
    Offer aac = Offered(f.p, L"aac");
    ASSERT_TRUE(aac.enabled);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX *>(aac.format.data())->nSamplesPerSec, 48000u);
}

// These groups hold per-user settings, so the last value written to each is what the test leaves
// in it.
TEST(GroupInterfaces, AnswerOnTheFilterAndReachTheGroups)
{
    Ptr<IBaseFilter> f;
    ASSERT_EQ(MakeFilter(f.put()), S_OK);
    Ptr<IUnknown> identity;
    f->QueryInterface(IID_IUnknown, identity.pv());
    for (const GUID *id : {&kVersionId, &kUavcId, &kMainId, &kUsbId, &kFileId, &kStreamId}) {
        Ptr<IUnknown> itf, back;
        ASSERT_EQ(f->QueryInterface(*id, itf.pv()), S_OK);
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, back.pv()), S_OK);
        EXPECT_EQ(back.p, identity.p);
    }
    Ptr<IUnknown> version, uavc, main, usb, file, stream;
    f->QueryInterface(kVersionId, version.pv());
    f->QueryInterface(kUavcId, uavc.pv());
    f->QueryInterface(kMainId, main.pv());
    f->QueryInterface(kUsbId, usb.pv());
    f->QueryInterface(kFileId, file.pv());
    f->QueryInterface(kStreamId, stream.pv());

    char text[64] = {};
    // Room for 20 characters is too little and fails outright; unlike the file name further down,
    // this text is not cut to fit.
    EXPECT_EQ(Call(version.p, 3, text, 20u), E_FAIL);
    ASSERT_EQ(Call(version.p, 3, text, 64u), S_OK);
    int hh, mm, ss, day, year;
    char month[4] = {};
    // All six fields must parse. The %3s conversion writes three letters and a terminator, which
    // is exactly the size of month.
    EXPECT_EQ(std::sscanf(text, "%d:%d:%d @ %3s %d %d", &hh, &mm, &ss, month, &day, &year), 6) << text;
    EXPECT_LE(std::strlen(text), 31u);

    int v = 0;
    EXPECT_EQ(Call(uavc.p, 3), S_OK);
    EXPECT_EQ(Call(uavc.p, 5, &v), S_OK);
    EXPECT_EQ(v, 1);
    // The variable holds 1 from the call before, so reading 9 shows that the first argument was
    // written to the second.
    EXPECT_EQ(Call(uavc.p, 6, 9, &v), S_OK);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(Call(uavc.p, 7, 1, 2, 3, 4), S_OK);

    // Slot 4 stores and slot 3 reads. The value 3 is refused, whereas 1 is accepted and yet reads
    // back as 0, so success from the setter does not promise the same value later.
    EXPECT_EQ(Call(main.p, 4, 3u), E_INVALIDARG);
    EXPECT_EQ(Call(main.p, 4, 1u), S_OK);
    EXPECT_EQ(Call(main.p, 3, &v), S_OK);
    EXPECT_EQ(v, 0);  // the file source is not offered: USB
    EXPECT_EQ(Call(main.p, 4, 2u), S_OK);
    EXPECT_EQ(Call(main.p, 3, static_cast<int *>(nullptr)), E_POINTER);

    EXPECT_EQ(Call(usb.p, 16, 1), S_OK);  // AppendHeader stored...
    EXPECT_EQ(Call(usb.p, 16, 0), S_OK);
    EXPECT_EQ(Call(usb.p, 15, &v), S_OK);
    EXPECT_EQ(v, 1);  // ...but always reported on
    EXPECT_EQ(Call(usb.p, 6, 4), S_OK);
    EXPECT_EQ(Call(usb.p, 5, &v), S_OK);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(Call(usb.p, 6, 2), S_OK);
    int type = -1, rate = -1;
    // A null third pointer is allowed here, unlike in the getters of the settings table, and the
    // other outputs are still filled: rate changes from -1 to 0.
    EXPECT_EQ(Call(usb.p, 17, &type, &rate, static_cast<int *>(nullptr)), S_OK);
    EXPECT_EQ(rate, 0);

    // Texts are cut to the group's field and to the caller's buffer, always terminated.
    const std::string longName(300, 'n');
    // 300 characters are stored as 255. Reading them into 8 bytes gives 7 characters and a
    // terminator with S_OK, where the text getters of the settings table would refuse a buffer
    // that is too small. A size of 0 is refused because not even the terminator fits.
    EXPECT_EQ(Call(file.p, 4, longName.c_str()), S_OK);
    char big[400];
    // Filling with a letter leaves no stray zero byte, so the terminator that ends the text must
    // have come from the filter.
    std::memset(big, 'z', sizeof big);
    EXPECT_EQ(Call(file.p, 3, big, 400), S_OK);
    EXPECT_EQ(std::strlen(big), 255u);
    char small[8];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(Call(file.p, 3, small, 8), S_OK);
    EXPECT_EQ(std::string(small), std::string(7, 'n'));
    EXPECT_EQ(Call(file.p, 3, small, 0), E_INVALIDARG);
    EXPECT_EQ(Call(file.p, 4, static_cast<const char *>(nullptr)), E_POINTER);
    EXPECT_EQ(Call(file.p, 4, ""), S_OK);

    EXPECT_EQ(Call(stream.p, 4, "rtsp://127.0.0.1/live"), S_OK);
    // The buffer still holds 255 letters from the file name, so an exact match needs a terminator
    // right after the 21 characters of this shorter text.
    EXPECT_EQ(Call(stream.p, 3, big, 400), S_OK);
    EXPECT_EQ(std::string(big), "rtsp://127.0.0.1/live");
    EXPECT_EQ(Call(stream.p, 4, ""), S_OK);
}

}  // namespace

namespace {

// ---- with an audio server (run with PULSE_SERVER pointing at a null sink and source) ----

struct MixerView {
    UINT id;
    // Set only when the recording line also has a volume control. The line id and the microphones
    // can be filled in while this is false, but volumeControl and volumeMax mean nothing then.
    bool recording = false;  // a recording destination with a volume control
    DWORD recordingLineId = 0;
    std::vector<std::pair<DWORD, std::string>> microphones;  // source index, name
    DWORD volumeControl = 0, volumeMax = 0;
};

// The mixer as the system describes it, read here independently of the filter.
MixerView Describe(UINT id)
{
    MixerView v;
    v.id = id;
    HMIXER h;
    if (mixerOpen(&h, id, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return v;
    HMIXEROBJ o = reinterpret_cast<HMIXEROBJ>(h);
    MIXERLINEA dest = {};
    dest.cbStruct = sizeof dest;
    dest.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    if (mixerGetLineInfoA(o, &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR) {
        v.recordingLineId = dest.dwLineID;
        MIXERCONTROLA c = {};
        c.cbStruct = sizeof c;
        // Asks for one control, chosen by type, on the destination line; the system writes it into
        // c. The third field is a union of control id and control type, and the ONEBYTYPE flag
        // makes it be read as a type.
        MIXERLINECONTROLSA lc = {sizeof lc, dest.dwLineID, {MIXERCONTROL_CONTROLTYPE_VOLUME}, 1, sizeof c, &c};
        if (mixerGetLineControlsA(o, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
            MMSYSERR_NOERROR) {
            v.recording = true;
            v.volumeControl = c.dwControlID;
            v.volumeMax = c.Bounds.dwMaximum;
        }
        // The connection count was filled in by the destination query above. A source is addressed
        // by destination and index together, and that index, not the source's line id, is what the
        // filter's list is compared with later.
        for (DWORD s = 0; s < dest.cConnections; ++s) {
            MIXERLINEA src = {};
            src.cbStruct = sizeof src;
            src.dwDestination = dest.dwDestination;
            src.dwSource = s;
            if (mixerGetLineInfoA(o, &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR &&
                src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
                v.microphones.push_back({s, src.szName});
        }
    }
    mixerClose(h);
    return v;
}

// Needs a view whose recording flag is true, since it uses the control id found by Describe. Any
// failure returns 0xFFFFFFFF.
DWORD RawVolume(const MixerView &v)
{
    HMIXER h;
    DWORD value = 0xFFFFFFFF;
    if (mixerOpen(&h, v.id, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR)
        return value;
    MIXERCONTROLDETAILS_UNSIGNED u = {};
    MIXERCONTROLDETAILS d = {};
    d.cbStruct = sizeof d;
    d.dwControlID = v.volumeControl;
    // One channel makes the system treat the control as a single value for the whole line, so one
    // unsigned structure is enough.
    d.cChannels = 1;
    d.cbDetails = sizeof u;
    d.paDetails = &u;
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(h), &d,
                                MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR)
        value = u.dwValue;
    mixerClose(h);
    return value;
}

// Checks the filter against facts gathered directly from the system, so it adapts to whatever
// mixers exist, as long as at least one can record with a volume control and at least one
// microphone is present.
TEST(AudioServerMixers, ListFindAndVolumeFollowTheSystemMixers)
{
    UINT n = mixerGetNumDevs();
    ASSERT_GT(n, 0u) << "no mixers: is the audio server reachable?";
    std::vector<MixerView> mixers;
    for (UINT id = 0; id < n; ++id)
        mixers.push_back(Describe(id));
    const MixerView *capture = nullptr;
    size_t micTotal = 0;
    for (const MixerView &m : mixers) {
        micTotal += m.microphones.size();
        if (!capture && m.recording)
            capture = &m;
    }
    ASSERT_NE(capture, nullptr) << "no capture mixer";
    ASSERT_GT(micTotal, 0u);

    Ptr<IBaseFilter> f;
    ASSERT_EQ(MakeFilter(f.put()), S_OK);
    Ptr<IUnknown> t;
    ASSERT_EQ(f->QueryInterface(kSettingsIds[6], t.pv()), S_OK);

    unsigned count = 0, index = 0;
    ASSERT_EQ(Call(t.p, FindMixer, &count, &index), S_OK);
    EXPECT_EQ(count, n);
    EXPECT_EQ(index, capture->id);
    // The index is also an input: the search starts from it. Starting at 0 finds the first
    // recording mixer, and starting at n, one past the last id, finds nothing and is refused.
    index = n;
    EXPECT_EQ(Call(t.p, FindMixer, &count, &index), E_INVALIDARG);

    int mics = -1;
    ASSERT_EQ(Call(t.p, GetMicCount, &mics), S_OK);
    EXPECT_EQ(static_cast<size_t>(mics), micTotal);

    // The list: every microphone in mixer order, with the first wave-in device that
    // maps to its mixer.
    std::vector<uint32_t> waveInOf(n, 0xFFFFFFFFu);
    for (UINT w = 0; w < waveInGetNumDevs(); ++w) {
        UINT id;
        // With the WAVEIN flag the first argument is a device number rather than an open handle,
        // hence the cast from a plain integer.
        if (mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(w)), &id, MIXER_OBJECTF_WAVEIN) ==
                MMSYSERR_NOERROR &&
            id < n && waveInOf[id] == 0xFFFFFFFFu)
            waveInOf[id] = w;
    }
    // Two entries more than needed check that a capacity above the number of microphones is
    // accepted.
    std::vector<Mic> list(micTotal + 2);
    ASSERT_EQ(Call(t.p, GetMicList, list.data(), static_cast<int>(list.size())), S_OK);
    size_t at = 0;
    for (const MixerView &m : mixers)
        for (const auto &mic : m.microphones) {
            SCOPED_TRACE("entry " + std::to_string(at));
            ASSERT_LT(at, list.size());
            EXPECT_EQ(list[at].mixer, m.id);
            EXPECT_EQ(list[at].waveIn, waveInOf[m.id]);
            EXPECT_EQ(list[at].line, m.recordingLineId);
            EXPECT_EQ(list[at].source, mic.first);
            EXPECT_EQ(std::string(list[at].name), mic.second);
            ++at;
        }
    // A shorter list fills only what fits.
    Mic one[2] = {};
    // A marker in the entry past the stated capacity: it would change if the filter wrote more
    // than one record.
    one[1].mixer = 77;
    ASSERT_EQ(Call(t.p, GetMicList, one, 1), S_OK);
    EXPECT_EQ(one[1].mixer, 77u);

    // Percent to the raw value p x max / 100 and back, rounded half up.
    for (unsigned p : {0u, 1u, 33u, 50u, 99u, 100u}) {
        SCOPED_TRACE("percent " + std::to_string(p));
        ASSERT_EQ(Call(t.p, SetVolume, p, static_cast<unsigned>(capture->id)), S_OK);
        DWORD raw = RawVolume(*capture);
        // The 64-bit product matters because 100 times the maximum exceeds 32 bits once the
        // maximum is above 42,949,672. The division then drops the fraction.
        EXPECT_EQ(raw, static_cast<DWORD>(static_cast<unsigned long long>(p) * capture->volumeMax / 100));
        int got = -1;
        ASSERT_EQ(Call(t.p, GetVolume, &got, static_cast<unsigned>(capture->id)), S_OK);
        // With a maximum of 65535, 33 percent becomes raw 21626. Going back, 21627 x 100 / 65536
        // is just over 33, and adding 0.5 before the cut gives 33 again. Counting from one on both
        // sides makes the full raw value come out as exactly 100.
        int want = static_cast<int>((static_cast<double>(raw) + 1) * 100 / (capture->volumeMax + 1.0) + 0.5);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got, static_cast<int>(p));
    }
    EXPECT_EQ(Call(t.p, SetVolume, 101u, static_cast<unsigned>(capture->id)), E_INVALIDARG);
    EXPECT_EQ(Call(t.p, SetVolume, 50u, n), E_INVALIDARG);
    // The microphone's volume is its mixer's recording volume.
    const MixerView &own = mixers[list[0].mixer];
    // A microphone may sit on a mixer whose recording line has no volume control, and then there
    // is no raw value to compare with.
    if (own.recording) {
        EXPECT_EQ(Call(t.p, SetMicVolume, 40u, &list[0]), S_OK);
        EXPECT_EQ(RawVolume(own), static_cast<DWORD>(40ull * own.volumeMax / 100));
        int got = -1;
        EXPECT_EQ(Call(t.p, GetMicVolume, &got, &list[0]), S_OK);
        EXPECT_EQ(got, 40);
    }
}

}  // namespace
