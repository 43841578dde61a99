// Private COM interface of the filter (IID_IOskaFrameSourceControl): the Main page
// asks the filter it is connected to to rebuild its frame source after it changed
// the source or the USB format.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace oska {

struct IOskaFrameSourceControl : public IUnknown {
    // S_OK: rebuilt now (the filter is stopped); S_FALSE: rebuilt when the filter
    // next stops; E_FAIL: no frame source could be made (all pins disabled).
    virtual HRESULT STDMETHODCALLTYPE RebuildFrameSource() = 0;
};

}  // namespace oska
