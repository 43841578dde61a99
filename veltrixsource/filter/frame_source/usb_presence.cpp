/*
 * Walks the present USB device interfaces and looks for the camera's identifier in each instance
 * identifier. The walk stops at the first match, at the end of the list or at a failed query, and
 * all three ways lead to the call that frees the list.
 */
#include "usb_presence.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>

namespace oska {

namespace {
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
}  // namespace

int IsUsbCameraPresent()
{
    HDEVINFO list = SetupDiGetClassDevsA(&kUsbDeviceInterface, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE)
        return 0;
    int present = 0;
    for (DWORD i = 0; !present; ++i) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(list, i, &device))
            break;
        char id[260] = {};
        if (!SetupDiGetDeviceInstanceIdA(list, &device, id, sizeof id, nullptr))
            break;
        if (std::strstr(id, kUsbCameraId))
            present = 1;
    }
    SetupDiDestroyDeviceInfoList(list);
    return present;
}

}  // namespace oska
