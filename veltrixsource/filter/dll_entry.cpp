// The in-process server: exports, the class table and registration (including the
// ".mjpg" extension binding, which unregistration leaves in place).
#include "classfactory.h"
#include "guids.h"
#include "HTTPTunnelBridge.hh"
#include "main_page.h"
#include "mjpeg_stream_client.h"
#include "osd_page.h"
#include "setting_page.h"
#include "source_filter.h"
#include "talkback_session.h"
#include "uavc_page.h"

#include <cstdio>
#include <olectl.h>
#include <uuids.h>

namespace {

const dsb::AMOVIESETUP_MEDIATYPE kPin1Types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_OskaH264}};
const dsb::AMOVIESETUP_MEDIATYPE kPin2Types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_OskaMJPG}};

wchar_t kOutput[] = L"Output";

const dsb::AMOVIESETUP_PIN kSetupPins[] = {
    {kOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPin1Types},
    {kOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPin2Types},
};

const dsb::AMOVIESETUP_FILTER kSetupFilter = {&CLSID_VeltrixPushSource, L"Veltrix Push Source", 0x200000, 2,
                                              kSetupPins};

const dsb::CFactoryTemplate kTemplates[] = {
    {L"Veltrix Push Source", &CLSID_VeltrixPushSource, &oska::COskaSourceFilter::CreateInstance, &kSetupFilter},
    {L"Veltrix Main Page", &CLSID_VeltrixMainPage, &oska::COskaMainPage::CreateInstance, nullptr},
    {L"VeltrixSource UAVC Page", &CLSID_VeltrixUavcPage, &oska::COskaUavcPage::CreateInstance, nullptr},
    {L"VeltrixSource Osd Page", &CLSID_VeltrixOsdPage, &oska::COskaOsdPage::CreateInstance, nullptr},
    {L"VeltrixSource Setting Page", &CLSID_VeltrixSettingPage, &oska::CVeltrixSettingPage::CreateInstance, nullptr},
};
constexpr int kTemplateCount = sizeof(kTemplates) / sizeof(kTemplates[0]);

const char *const kExtensions[] = {"mjpg"};

void SetText(HKEY root, const char *path, const char *name, const char *value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), static_cast<DWORD>(strlen(value)));
    RegCloseKey(key);
}

void RegisterExtensions()
{
    wchar_t wide[40];
    if (StringFromGUID2(CLSID_VeltrixPushSource, wide, 40) == 0)
        return;
    char clsid[40];
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, clsid, sizeof clsid, nullptr, nullptr) == 0)
        return;
    for (const char *ext : kExtensions) {
        char name[16], path[64];
        std::snprintf(name, sizeof name, ".%s", ext);
        std::snprintf(path, sizeof path, "Media Type\\Extensions\\.%s", ext);
        SetText(HKEY_CLASSES_ROOT, "file\\Extensions", name, clsid);
        SetText(HKEY_CLASSES_ROOT, path, "Source Filter", clsid);
    }
}

}  // namespace

extern "C" {

// The loader's entry point; no Windows header declares it.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Only the module handle: loading libraries here would run under the loader lock.
    if (reason == DLL_PROCESS_ATTACH) {
        dsb::SetModuleInstance(instance);
        DisableThreadLibraryCalls(instance);
        // Filters given no client factory stream through the live RTSP client,
        // or MJPEG over HTTP(S); RTSP over HTTP(S) runs through the tunnel bridge.
        oska::SetDefaultClientFactory(oska::StreamClientFactory());
        OskaRTSPClient::setTunnelBridgeFactory(createHTTPTunnelBridge);
        oska::SetTalkbackFactory(oska::CreateTalkbackSession);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void **ppv)
{
    return dsb::GetClassObject(kTemplates, kTemplateCount, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return dsb::ModuleCanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer()
{
    RegisterExtensions();
    return dsb::RegisterServer(kTemplates, kTemplateCount, true);
}

STDAPI DllUnregisterServer() { return dsb::RegisterServer(kTemplates, kTemplateCount, false); }

}  // extern "C"
