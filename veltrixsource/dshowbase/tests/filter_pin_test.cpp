// Filter state machine, pin enumeration and connection between two of our own
// filters, with our memory allocator in between.
#include "basefilter.h"
#include "basepin.h"
#include "refclock.h"

#include <gtest/gtest.h>
#include <uuids.h>
#include <vfwmsgs.h>

namespace {

// Connects small filters built on the dsb base classes and checks negotiation, state changes,
// enumeration and reference counts. OnePinFilter owns a single pin and shares one lock with it.
// Connecting an OutPin to an InPin goes through the types OutPin offers until InPin accepts one,
// then sizes the allocator through DecideBufferSize. Pause and Stop reach the pin as Active and
// Inactive, which OutPin counts. Filters live on the heap by reference count, so Refs() can show
// whether a pin or an enumerator still holds one.
const CLSID kTestFilter = {0x7a000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// Offers RGB32 then RGB24; the input below takes only RGB24.
class OutPin final : public dsb::CBaseOutputPin {
public:
    OutPin(dsb::CBaseFilter *f, dsb::CCritSec *lock, HRESULT *hr) : dsb::CBaseOutputPin(L"out", f, lock, hr) {}
    int actives = 0, inactives = 0;
    HRESULT activeResult = S_OK;

    // Positions 0 and 1 are the two types; from 2 on the list has ended. That end is reported with
    // a success code, so callers must compare with S_OK instead of testing for failure.
    HRESULT GetMediaType(int pos, dsb::CMediaType *mt) override
    {
        if (pos < 0)
            return E_INVALIDARG;
        if (pos > 1)
            return VFW_S_NO_MORE_ITEMS;
        mt->SetType(MEDIATYPE_Video);
        mt->SetSubtype(pos == 0 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24);
        mt->SetFormatType(FORMAT_None);
        return S_OK;
    }
    // Takes video of any subtype, so the choice of RGB24 comes from InPin's refusal alone. S_FALSE
    // means refused, although it is a success code.
    HRESULT CheckMediaType(const dsb::CMediaType *mt) override
    {
        return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
    }
    // Sets only the count and size; alignment and prefix stay as the caller passed them.
    // SetProperties needs somewhere to write the granted values, but only its result is used here.
    HRESULT DecideBufferSize(IMemAllocator *a, ALLOCATOR_PROPERTIES *req) override
    {
        req->cBuffers = 2;
        req->cbBuffer = 4096;
        ALLOCATOR_PROPERTIES got;
        return a->SetProperties(req, &got);
    }
    HRESULT Active() override
    {
        ++actives;
        // A failing activeResult skips the base class, so the pin reports the error without being
        // activated.
        return FAILED(activeResult) ? activeResult : dsb::CBaseOutputPin::Active();
    }
    HRESULT Inactive() override
    {
        ++inactives;
        return dsb::CBaseOutputPin::Inactive();
    }
};

class InPin final : public dsb::CBaseInputPin {
public:
    InPin(dsb::CBaseFilter *f, dsb::CCritSec *lock, HRESULT *hr) : dsb::CBaseInputPin(L"in", f, lock, hr) {}
    HRESULT CheckMediaType(const dsb::CMediaType *mt) override
    {
        return mt->subtype == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
    }
};

template <typename Pin>
class OnePinFilter final : public dsb::CBaseFilter {
public:
    // The base constructor receives the address of lock_ before lock_ itself is constructed, so it
    // may store the pointer but not lock it. The pin is made in the body, when both exist.
    OnePinFilter() : dsb::CBaseFilter(L"t", nullptr, &lock_, kTestFilter)
    {
        HRESULT hr = S_OK;
        pin = new Pin(this, &lock_, &hr);
        // The object starts with no reference. This one belongs to the test, whose final Release
        // destroys the filter.
        NonDelegatingAddRef();
    }
    // The body runs before lock_ and the base are destroyed, so the pin can still use both while
    // it goes away.
    ~OnePinFilter() override { delete pin; }
    int GetPinCount() override { return 1; }
    dsb::CBasePin *GetPin(int n) override { return n == 0 ? pin : nullptr; }
    Pin *pin;
    // Release returns the count that remains, so the pair reads the count and leaves it unchanged.
    ULONG Refs()
    {
        AddRef();
        return Release();
    }

private:
    dsb::CCritSec lock_;
};

// Declared first in a test, so COM stays initialised on the thread until the test's other locals
// are gone.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

TEST(FilterPins, ConnectNegotiatesTypeAndAllocatorAndFollowsState)
{
    Com com;
    auto *src = new OnePinFilter<OutPin>;
    auto *dst = new OnePinFilter<InPin>;
    // A null type leaves the choice to the pins: RGB32 is offered first and refused, then RGB24 is
    // accepted.
    ASSERT_EQ(src->pin->Connect(dst->pin, nullptr), S_OK);
    EXPECT_TRUE(src->pin->ConnectionType().subtype == MEDIASUBTYPE_RGB24) << "the type both sides take";
    EXPECT_EQ(src->pin->Connect(dst->pin, nullptr), VFW_E_ALREADY_CONNECTED);
    IPin *peer = nullptr;
    ASSERT_EQ(dst->pin->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, static_cast<IPin *>(src->pin));
    peer->Release();
    ASSERT_NE(src->pin->Allocator(), nullptr);

    // Pause activates connected pins (allocator committed), Stop deactivates them.
    EXPECT_EQ(src->Pause(), S_OK);
    EXPECT_EQ(src->pin->actives, 1);
    IMediaSample *sample = nullptr;
    // Works only between Pause and Stop, while the allocator is committed. The same call after
    // Stop fails with VFW_E_NOT_COMMITTED.
    ASSERT_EQ(src->pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 4096);
    sample->Release();
    EXPECT_EQ(src->pin->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(src->Run(12345), S_OK);
    EXPECT_EQ(src->StartTime(), 12345);
    FILTER_STATE st;
    src->GetState(0, &st);
    EXPECT_EQ(st, State_Running);
    EXPECT_EQ(src->pin->actives, 1) << "Run from Paused does not activate again";
    EXPECT_EQ(src->Stop(), S_OK);
    EXPECT_EQ(src->pin->inactives, 1);
    EXPECT_EQ(src->pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

    // Each call clears only its own side, so both ends must be disconnected. Repeating it on an
    // unconnected pin gives S_FALSE.
    EXPECT_EQ(src->pin->Disconnect(), S_OK);
    EXPECT_EQ(dst->pin->Disconnect(), S_OK);
    EXPECT_EQ(src->pin->Disconnect(), S_FALSE);
    EXPECT_EQ(src->Refs(), 1u) << "pins left references on their filter";
    EXPECT_EQ(dst->Refs(), 1u);
    src->Release();
    dst->Release();
}

TEST(FilterPins, PauseReportsAPinThatCannotActivate)
{
    Com com;
    auto *src = new OnePinFilter<OutPin>;
    auto *dst = new OnePinFilter<InPin>;
    ASSERT_EQ(src->pin->Connect(dst->pin, nullptr), S_OK);
    src->pin->activeResult = E_OUTOFMEMORY;
    // The pin's own error comes back unchanged, and the filter remains stopped, which is why
    // Disconnect is allowed afterwards.
    EXPECT_EQ(src->Pause(), E_OUTOFMEMORY);
    EXPECT_TRUE(src->IsStopped());
    src->pin->Disconnect();
    dst->pin->Disconnect();
    src->Release();
    dst->Release();
}

TEST(FilterPins, RefusedTypesLeaveThePinUnconnected)
{
    Com com;
    auto *src = new OnePinFilter<OutPin>;
    auto *dst = new OnePinFilter<InPin>;
    dsb::CMediaType audio;
    audio.SetType(MEDIATYPE_Audio);
    audio.SetSubtype(MEDIASUBTYPE_PCM);
    audio.SetFormatType(FORMAT_None);
    EXPECT_TRUE(FAILED(src->pin->Connect(dst->pin, &audio)));
    EXPECT_FALSE(src->pin->IsConnected());
    EXPECT_FALSE(dst->pin->IsConnected());
    EXPECT_EQ(src->pin->Allocator(), nullptr);
    // Two outputs do not connect.
    auto *other = new OnePinFilter<OutPin>;
    EXPECT_EQ(src->pin->Connect(other->pin, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(src->Refs(), 1u);
    other->Release();
    src->Release();
    dst->Release();
}

TEST(FilterPins, EnumeratorsNoticeChangesAndIdentityIsPerPin)
{
    auto *f = new OnePinFilter<OutPin>;
    IEnumPins *pins = nullptr;
    ASSERT_EQ(f->EnumPins(&pins), S_OK);
    // Moves the filter's version past the one the enumerator remembers. Next then refuses until
    // Reset takes up the new version.
    f->IncrementPinVersion();
    IPin *p = nullptr;
    EXPECT_EQ(pins->Next(1, &p, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    pins->Reset();
    ASSERT_EQ(pins->Next(1, &p, nullptr), S_OK);
    EXPECT_EQ(pins->Next(1, &p, nullptr), S_FALSE);
    pins->Release();

    // A pin answers its own interfaces; QI on it never reaches the filter's.
    IBaseFilter *asFilter = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&asFilter)), E_NOINTERFACE);
    IUnknown *pinId = nullptr, *filterId = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pinId));
    f->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&filterId));
    EXPECT_NE(pinId, filterId);
    pinId->Release();
    filterId->Release();
    p->Release();

    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(f->pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE *mt[3] = {};
    ULONG n = 0;
    // Three are requested and two exist, so the result is S_FALSE with n at 2. Only those two
    // entries are allocated and need freeing.
    EXPECT_EQ(types->Next(3, mt, &n), S_FALSE);
    EXPECT_EQ(n, 2u);
    for (ULONG i = 0; i < n; ++i)
        dsb::DeleteMediaType(mt[i]);
    f->pin->IncrementTypeVersion();
    EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    types->Release();
    EXPECT_EQ(f->Refs(), 1u) << "enumerators left references";
    f->Release();
}

TEST(FilterPins, SyncSourceAndGraphReferences)
{
    auto *f = new OnePinFilter<OutPin>;
    EXPECT_EQ(f->NotifyEvent(1, 0, 0), E_NOTIMPL) << "no graph, no event sink";
    HRESULT hr = S_OK;
    auto *clock = new dsb::CBaseReferenceClock(nullptr, &hr);
    clock->NonDelegatingAddRef();
    IReferenceClock *rc = clock;
    EXPECT_EQ(f->SetSyncSource(rc), S_OK);
    // The three are the test's reference, the filter's and the one just added.
    EXPECT_EQ(rc->AddRef(), 3u);
    rc->Release();
    IReferenceClock *got = nullptr;
    EXPECT_EQ(f->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, rc);
    got->Release();
    EXPECT_EQ(f->SetSyncSource(nullptr), S_OK);
    // The filter's reference and the one from GetSyncSource are gone, so the test's is the last
    // and destroys the clock.
    EXPECT_EQ(rc->Release(), 0u) << "the filter kept its old clock";

    FILTER_INFO info = {};
    EXPECT_EQ(f->JoinFilterGraph(nullptr, L"name"), S_OK);
    EXPECT_EQ(f->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"name");
    // QueryFilterInfo hands out a counted graph pointer when there is one. Here it is null, so
    // there is nothing to release.
    EXPECT_EQ(info.pGraph, nullptr);
    f->Release();
}

}  // namespace
