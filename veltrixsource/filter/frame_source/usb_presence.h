// Whether the system's USB camera is plugged in, from the device enumeration.
#pragma once

namespace oska {

// Instance identifiers of the camera contain this (case-sensitive).
constexpr const char *kUsbCameraId = "USB\\VID_4255&PID_0001";
// 1 when a present USB device interface belongs to the camera, else 0 (also when the
// enumeration fails).
int IsUsbCameraPresent();

}  // namespace oska
