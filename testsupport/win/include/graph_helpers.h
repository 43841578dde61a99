// Small helpers shared by the filter's graph test and the play_stream tool: a COM
// pointer holder, Windows paths for the build's files, and the filter's saved record.
#pragma once
#include "guids.h"
#include "src_filter_settings.h"

#include <windows.h>
#include <objbase.h>
#include <control.h>
#include <strmif.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace testgraph {

template <typename T>
struct Ptr {
    T *p = nullptr;
    ~Ptr() { reset(); }
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T **put()
    {
        reset();
        return &p;
    }
    void **pv() { return reinterpret_cast<void **>(put()); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Stops the graph, then each of its filters. After a Run that failed while the
// filters paused, wine's graph counts itself stopped: its Stop does nothing and
// the filters that did pause stay paused. Their pins then refuse to disconnect,
// and releasing the graph retries removing them for ever.
inline HRESULT StopGraph(IGraphBuilder *graph)
{
    Ptr<IMediaControl> control;
    HRESULT hr = graph->QueryInterface(IID_IMediaControl, control.pv());
    if (SUCCEEDED(hr))
        hr = control->Stop();
    Ptr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put())))
        return hr;
    Ptr<IBaseFilter> filter;
    while (filters->Next(1, filter.put(), nullptr) == S_OK) {
        HRESULT stopped = filter->Stop();
        if (SUCCEEDED(hr) && FAILED(stopped))
            hr = stopped;
    }
    return hr;
}

// A Unix path of the build as wine sees it (drive Z: is the root).
inline std::wstring WindowsPath(const char *unix)
{
    std::wstring out = L"Z:";
    for (const char *p = unix; *p; ++p)
        out += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return out;
}

// A text field of the record with its length; cut to the field, terminated.
inline void SetText(char (&field)[64], int32_t &len, const char *text)
{
    std::memset(field, 0, sizeof field);
    size_t n = std::strlen(text);
    if (n > sizeof field - 1)
        n = sizeof field - 1;
    std::memcpy(field, text, n);
    len = static_cast<int32_t>(n);
}

// A saved-graph stream: version stamp then the record.
inline IStream *SavedStream(const SrcFilterSettings &r, const wchar_t *stamp = L"00000000001 ")
{
    IStream *s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s)))
        return nullptr;
    s->Write(stamp, 24, nullptr);
    s->Write(&r, sizeof r, nullptr);
    LARGE_INTEGER zero = {};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}

// A record for a camera at 127.0.0.1:8554 "live.sdp" (user "viewer", no password),
// 1280x720 at 25 frames/s, sample-rate index 8, two channels.
inline SrcFilterSettings Record(int protocol, int videoCodec, int audioCodec)
{
    SrcFilterSettings r = {};
    SetText(r.userName, r.userNameLength, "viewer");
    SetText(r.password, r.passwordLength, "");
    SetText(r.fileName, r.fileNameLength, "live.sdp");
    r.protocol = protocol;
    SetText(r.host, r.hostLength, "127.0.0.1");
    r.port = 8554;
    r.videoCodec = videoCodec;
    r.audioCodec = audioCodec;
    r.width = 1280;
    r.height = 720;
    r.sampleRateIndex = 8;
    r.channels = 2;
    r.frameRate = 25.0f;
    return r;
}

// A whole file's bytes; `exists` tells whether it could be opened.
inline std::string ReadFile(const std::string &path, bool *exists)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    *exists = f != nullptr;
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// Loads the record into the filter through IPersistStream, as a saved graph does.
inline HRESULT LoadRecord(IBaseFilter *f, const SrcFilterSettings &r)
{
    Ptr<IPersistStream> ps;
    HRESULT hr = f->QueryInterface(IID_IPersistStream, ps.pv());
    if (FAILED(hr))
        return hr;
    Ptr<IStream> s;
    s.p = SavedStream(r);
    if (!s)
        return E_OUTOFMEMORY;
    return ps->Load(s.p);
}

#ifdef VLTX_FILTER_DLL
// The filter's class factory straight from the module, without registration.
inline IClassFactory *FilterFactory()
{
    static IClassFactory *factory = [] {
        IClassFactory *f = nullptr;
        HMODULE dll = LoadLibraryW(WindowsPath(VLTX_FILTER_DLL).c_str());
        using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
        auto get = dll ? reinterpret_cast<GetClassObject>(
                             reinterpret_cast<void *>(GetProcAddress(dll, "DllGetClassObject")))
                       : nullptr;
        if (get)
            get(CLSID_VeltrixPushSource, IID_IClassFactory, reinterpret_cast<void **>(&f));
        return f;
    }();
    return factory;
}

inline HRESULT CreateFilterFromModule(IBaseFilter **out)
{
    IClassFactory *f = FilterFactory();
    return f ? f->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(out)) : E_NOINTERFACE;
}
#endif

}  // namespace testgraph
