/*
 * Gives AM_MEDIA_TYPE value semantics: a copy has its own format block, allocated with
 * CoTaskMemAlloc, and its own reference on pUnk. The free functions do the copying and freeing,
 * and CMediaType calls them from its constructors, assignment and destructor. A CMediaType is
 * therefore always in a state that FreeMediaType can take.
 */
#include "mediatype.h"

#include <cstring>

namespace dsb {

// Frees what the structure owns but not the structure, and nulls the members so that a second call
// does nothing.
void FreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat != 0 && mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

// Overwrites dst without freeing it, so anything dst owned must be released first, as the
// assignment operator does.
HRESULT CopyMediaType(AM_MEDIA_TYPE *dst, const AM_MEDIA_TYPE *src)
{
    if (!dst || !src)
        return E_POINTER;
    *dst = *src;
    if (src->cbFormat != 0) {
        dst->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->cbFormat = 0;
            // The plain copy brought pUnk over without a reference. Left in place, it would later
            // be released once too often.
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        dst->pbFormat = nullptr;
    }
    if (dst->pUnk)
        dst->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *src)
{
    auto *mt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return nullptr;
    // A null src also ends here, through E_POINTER, and yields null.
    if (FAILED(CopyMediaType(mt, src))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

CMediaType::CMediaType()
{
    std::memset(static_cast<AM_MEDIA_TYPE *>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// The default constructor runs first because assignment frees the old contents, which must not be
// garbage.
CMediaType::CMediaType(const CMediaType &other) : CMediaType() { *this = other; }
CMediaType::CMediaType(const AM_MEDIA_TYPE &other) : CMediaType() { *this = other; }

CMediaType &CMediaType::operator=(const CMediaType &other) { return *this = static_cast<const AM_MEDIA_TYPE &>(other); }

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &other)
{
    if (&other == this)
        return *this;
    FreeMediaType(*this);
    // Assignment cannot report failure. When memory runs out the object is reset to the empty
    // type, for which IsValid is false.
    if (FAILED(CopyMediaType(this, &other)))
        Clear();
    return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

// Sample size, the two flags and pUnk take no part in the comparison.
bool CMediaType::operator==(const CMediaType &o) const
{
    return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype && cbFormat == o.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BYTE *CMediaType::AllocFormatBuffer(ULONG size)
{
    if (cbFormat == size && pbFormat) {
        std::memset(pbFormat, 0, size);
        return pbFormat;
    }
    auto *p = static_cast<BYTE *>(CoTaskMemAlloc(size));
    if (!p)
        return nullptr;
    // The new block is in hand before the old one goes, so a failed allocation leaves the format
    // unchanged.
    std::memset(p, 0, size);
    if (cbFormat && pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = size;
    return p;
}

// The data must not lie in this object's own format block, which is zeroed or freed before the
// copy.
bool CMediaType::SetFormat(const BYTE *data, ULONG size)
{
    BYTE *p = AllocFormatBuffer(size);
    if (!p)
        return false;
    std::memcpy(p, data, size);
    return true;
}

void CMediaType::Clear()
{
    FreeMediaType(*this);
    std::memset(static_cast<AM_MEDIA_TYPE *>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

DWORD GetBitmapSize(const BITMAPINFOHEADER *h)
{
    // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, rounded to 96, or
    // 12 bytes.
    DWORD stride = ((static_cast<DWORD>(h->biWidth) * h->biBitCount + 31) & ~31u) / 8;
    // A negative height marks a top-down image; its size is the same.
    LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    return stride * static_cast<DWORD>(height);
}

}  // namespace dsb
