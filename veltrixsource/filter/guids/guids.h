// Class ids and media subtypes of the source filter.
#pragma once
#include <windows.h>
#include <guiddef.h>

extern "C" {
// These declarations reserve no storage, so each identifier that is used needs a single definition
// in the linked program. C linkage keeps the variable names free of C++ mangling.
extern const GUID CLSID_VeltrixPushSource;
extern const GUID CLSID_VeltrixMainPage;
extern const GUID CLSID_VeltrixUavcPage;
extern const GUID CLSID_VeltrixOsdPage;
extern const GUID CLSID_VeltrixSettingPage;
extern const GUID MEDIASUBTYPE_OskaH264;
extern const GUID MEDIASUBTYPE_OskaAVC1;
extern const GUID MEDIASUBTYPE_OskaMJPG;
extern const GUID MEDIASUBTYPE_OskaXVID;
extern const GUID MEDIASUBTYPE_OskaAAC;
extern const GUID MEDIASUBTYPE_OskaSAMR;
extern const GUID IID_IOskaStreamSeam;
extern const GUID IID_IOskaFrameSourceControl;
}
