// AM_MEDIA_TYPE helpers: owned copies, freeing, and the equality the pins use to
// accept a type (major, sub and format type plus the format block).
#pragma once
#include <windows.h>
#include <strmif.h>

namespace dsb {

void FreeMediaType(AM_MEDIA_TYPE &mt);
void DeleteMediaType(AM_MEDIA_TYPE *mt);
HRESULT CopyMediaType(AM_MEDIA_TYPE *dst, const AM_MEDIA_TYPE *src);
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *src);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const CMediaType &other);
    explicit CMediaType(const AM_MEDIA_TYPE &other);
    CMediaType &operator=(const CMediaType &other);
    CMediaType &operator=(const AM_MEDIA_TYPE &other);
    ~CMediaType();

    bool operator==(const CMediaType &other) const;
    bool operator!=(const CMediaType &other) const { return !(*this == other); }
    bool IsValid() const { return majortype != GUID_NULL; }

    void SetType(const GUID &t) { majortype = t; }
    void SetSubtype(const GUID &t) { subtype = t; }
    void SetFormatType(const GUID &t) { formattype = t; }
    void SetTemporalCompression(bool on) { bTemporalCompression = on; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    // Zeroed format block of `size` bytes (kept when already that size); null on failure.
    BYTE *AllocFormatBuffer(ULONG size);
    bool SetFormat(const BYTE *data, ULONG size);
    void Clear();
};

// Size of a DIB image with the given header (rows padded to 32 bits).
DWORD GetBitmapSize(const BITMAPINFOHEADER *h);

}  // namespace dsb
