/*
 * Ids are printed as four upper-case hex digits, so 0x1 becomes 0001. An empty serial leaves two #
 * signs side by side.
 */
#include <gtest/gtest.h>

#include "platform/device_monitor.h"

TEST(DeviceInterfaceName, HasTheDeviceInterfaceFormWithUpperCaseIds) {
  EXPECT_EQ(platform::device_interface_name(0x28e9, 0x038c, "A1B2"),
            "\\\\?\\USB#VID_28E9&PID_038C#A1B2#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(platform::device_interface_name(0x1, 0xabcd, ""),
            "\\\\?\\USB#VID_0001&PID_ABCD##{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
}
