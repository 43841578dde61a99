// IPersistStream over a version stamp ("%011d " as 12 UTF-16 characters) followed
// by the derived class's own record.
#pragma once
#include "unknown.h"

#include <objidl.h>

namespace dsb {

class CPersistStream : public IPersistStream {
public:
    static constexpr ULONG kStampBytes = 12 * sizeof(wchar_t);

    STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream *stream) override;
    STDMETHODIMP Save(IStream *stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *size) override;

    virtual DWORD GetSoftwareVersion() { return 0; }
    virtual int SizeMax() { return 0; }
    virtual HRESULT WriteToStream(IStream *stream) = 0;
    virtual HRESULT ReadFromStream(IStream *stream) = 0;

    void SetDirty(bool dirty) { dirty_ = dirty; }
    DWORD FileVersion() const { return fileVersion_; }

    // The stamp codec, shared with anything that reads saved streams.
    static HRESULT WriteInt(IStream *stream, int value);
    static HRESULT ReadInt(IStream *stream, int *value);

protected:
    virtual ~CPersistStream() = default;

private:
    bool dirty_ = false;
    DWORD fileVersion_ = 0;
};

}  // namespace dsb
