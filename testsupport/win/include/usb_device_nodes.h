// Device nodes for tests of USB camera presence: registered in wine's own device
// enumeration (the build's prefix) with a USB device interface, removed again.
#pragma once
#include <string>
#include <vector>

namespace testusb {

// Registers "USB\VID_4255&PID_<pid>\<serial>" (pid "0001" is the camera) with a USB
// device interface; false when the system refused. Removes its nodes when destroyed.
class DeviceNodes {
public:
    DeviceNodes() = default;
    ~DeviceNodes();
    DeviceNodes(const DeviceNodes &) = delete;
    DeviceNodes &operator=(const DeviceNodes &) = delete;
    bool Add(const std::string &pid, const std::string &serial);
    bool Remove(const std::string &instanceId);
    void RemoveAll();
    const std::vector<std::string> &Ids() const { return ids_; }

private:
    std::vector<std::string> ids_;
};

// Removes nodes a crashed earlier run may have left ("USB\VID_4255&..." only).
void RemoveLeftoverNodes();

}  // namespace testusb
