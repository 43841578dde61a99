// USB camera presence against wine's own device enumeration: device nodes with a
// USB device interface are registered, listed as present, and removed.
#include "usb_device_nodes.h"
#include "usb_presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char *name;
    std::vector<const char *> pids;  // one node each, serials numbered
    int present;
};

}  // namespace

TEST(UsbCameraPresence, FollowsTheRegisteredNodes)
{
    testusb::RemoveLeftoverNodes();
    const Case cases[] = {
        {"none", {}, 0},
        {"the camera", {"0001"}, 1},
        {"two cameras", {"0001", "0001"}, 1},
        {"another product", {"0002"}, 0},
        {"another product and the camera", {"0002", "0001"}, 1},
    };
    for (const Case &c : cases) {
        testusb::DeviceNodes nodes;
        int serial = 1;
        for (const char *pid : c.pids)
            ASSERT_TRUE(nodes.Add(pid, "SN" + std::to_string(serial++))) << c.name;
        EXPECT_EQ(oska::IsUsbCameraPresent(), c.present) << c.name;
    }
    EXPECT_EQ(oska::IsUsbCameraPresent(), 0);
}

TEST(UsbCameraPresence, RemovedNodeIsGone)
{
    testusb::RemoveLeftoverNodes();
    testusb::DeviceNodes nodes;
    ASSERT_TRUE(nodes.Add("0001", "A1"));
    ASSERT_TRUE(nodes.Add("0001", "A2"));
    ASSERT_EQ(oska::IsUsbCameraPresent(), 1);
    ASSERT_TRUE(nodes.Remove("USB\\VID_4255&PID_0001\\A1"));
    EXPECT_EQ(oska::IsUsbCameraPresent(), 1);
    ASSERT_TRUE(nodes.Remove("USB\\VID_4255&PID_0001\\A2"));
    EXPECT_EQ(oska::IsUsbCameraPresent(), 0);
}
