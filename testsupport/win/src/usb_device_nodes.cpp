/*
 * Registers USB device nodes through SetupAPI and takes them away again. Add registers a node and
 * then gives it the USB device interface; ids_ remembers what was registered, and Remove,
 * RemoveAll and the destructor work from that list. RemoveLeftoverNodes asks the system instead,
 * since nodes of an earlier process are in no list here.
 */
#include "usb_device_nodes.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>

namespace testusb {

namespace {

const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const char kVendorPrefix[] = "USB\\VID_4255&";

// Removes the node of that instance identifier; false when there is none.
bool RemoveNode(const std::string &id)
{
    HDEVINFO list = SetupDiCreateDeviceInfoList(&kUsbDeviceInterface, nullptr);
    if (list == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device = {};
    // SetupAPI checks cbSize to tell the structure's version and refuses the call when it is not
    // set.
    device.cbSize = sizeof device;
    bool ok = SetupDiOpenDeviceInfoA(list, id.c_str(), nullptr, 0, &device) && SetupDiRemoveDevice(list, &device);
    SetupDiDestroyDeviceInfoList(list);
    return ok;
}

}  // namespace

DeviceNodes::~DeviceNodes() { RemoveAll(); }

bool DeviceNodes::Add(const std::string &pid, const std::string &serial)
{
    const std::string id = kVendorPrefix + std::string("PID_") + pid + "\\" + serial;
    HDEVINFO list = SetupDiCreateDeviceInfoList(&kUsbDeviceInterface, nullptr);
    if (list == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    bool ok = SetupDiCreateDeviceInfoA(list, id.c_str(), &kUsbDeviceInterface, nullptr, nullptr, 0, &device) &&
              SetupDiRegisterDeviceInfo(list, &device, 0, nullptr, nullptr, nullptr);
    if (ok) {
        // Remembered as soon as the node is registered, before the interface is created: if that
        // step fails, Add returns false but RemoveAll still removes the node.
        ids_.push_back(id);
        SP_DEVICE_INTERFACE_DATA iface = {};
        iface.cbSize = sizeof iface;
        ok = SetupDiCreateDeviceInterfaceA(list, &device, &kUsbDeviceInterface, nullptr, 0, &iface);
    }
    SetupDiDestroyDeviceInfoList(list);
    return ok;
}

bool DeviceNodes::Remove(const std::string &instanceId)
{
    for (auto it = ids_.begin(); it != ids_.end(); ++it)
        if (*it == instanceId) {
            ids_.erase(it);
            return RemoveNode(instanceId);
        }
    return false;
}

void DeviceNodes::RemoveAll()
{
    for (const std::string &id : ids_)
        RemoveNode(id);
    ids_.clear();
}

void RemoveLeftoverNodes()
{
    HDEVINFO list = SetupDiGetClassDevsA(&kUsbDeviceInterface, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE)
        return;
    // Identifiers are collected first and removed after the list is destroyed, so the enumeration
    // index never runs over a set that is changing.
    std::vector<std::string> found;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
        char id[260] = {};
        // Compares the prefix's 13 characters without its terminating zero; other vendors' devices
        // are left alone.
        if (SetupDiGetDeviceInstanceIdA(list, &device, id, sizeof id, nullptr) &&
            std::strncmp(id, kVendorPrefix, sizeof kVendorPrefix - 1) == 0)
            found.push_back(id);
    }
    SetupDiDestroyDeviceInfoList(list);
    for (const std::string &id : found)
        RemoveNode(id);
}

}  // namespace testusb
