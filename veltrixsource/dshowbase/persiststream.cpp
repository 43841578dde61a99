/*
 * Saves and loads an object as a fixed-width text number and a record that the derived class
 * writes and reads through WriteToStream and ReadFromStream. The dirty flag is cleared only after
 * the whole operation has succeeded.
 */
#include "persiststream.h"

#include <cwchar>

namespace dsb {

HRESULT CPersistStream::WriteInt(IStream *stream, int value)
{
    wchar_t text[13];
    // 42 becomes "00000000042 " and -5 becomes "-0000000005 ". The 13th element holds the
    // terminator, which is not written.
    swprintf(text, 13, L"%011d ", value);
    ULONG done = 0;
    HRESULT hr = stream->Write(text, kStampBytes, &done);
    if (SUCCEEDED(hr) && done != kStampBytes)
        hr = STG_E_MEDIUMFULL;
    return hr;
}

HRESULT CPersistStream::ReadInt(IStream *stream, int *value)
{
    wchar_t text[13] = {};
    ULONG done = 0;
    HRESULT hr = stream->Read(text, kStampBytes, &done);
    if (FAILED(hr))
        return hr;
    // A stream may report success on a short read, so the count is checked as well.
    if (done != kStampBytes)
        return E_FAIL;
    text[12] = 0;
    wchar_t *end = nullptr;
    // Base 10 keeps the leading zeros from meaning octal, and parsing stops at the trailing space.
    long v = std::wcstol(text, &end, 10);
    if (end == text)
        return E_FAIL;
    *value = static_cast<int>(v);
    return S_OK;
}

STDMETHODIMP CPersistStream::Load(IStream *stream)
{
    if (!stream)
        return E_POINTER;
    fileVersion_ = 0;
    if (GetSoftwareVersion() != 0) {
        int version = 0;
        HRESULT hr = ReadInt(stream, &version);
        if (FAILED(hr))
            return hr;
        // Stored before ReadFromStream runs, so the derived class can pick its record layout by
        // FileVersion.
        fileVersion_ = static_cast<DWORD>(version);
    }
    HRESULT hr = ReadFromStream(stream);
    if (SUCCEEDED(hr))
        dirty_ = false;
    return hr;
}

STDMETHODIMP CPersistStream::Save(IStream *stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteInt(stream, static_cast<int>(GetSoftwareVersion()));
    if (SUCCEEDED(hr))
        hr = WriteToStream(stream);
    if (SUCCEEDED(hr) && clearDirty)
        dirty_ = false;
    return hr;
}

STDMETHODIMP CPersistStream::GetSizeMax(ULARGE_INTEGER *size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = static_cast<ULONGLONG>(SizeMax()) + kStampBytes;
    return S_OK;
}

}  // namespace dsb
