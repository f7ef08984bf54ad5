/*
 * Runs pensim beside the tursep2 service, whose ZELPRA_PENSIM variable names pensim's socket, and
 * checks the service's output and pensim's log. One test shows an unplug and a plug reaching the
 * service as a removal and then an arrival; the other shows that of the two HID interfaces pensim
 * lists, the service opens the second, not the keyboard listed first.
 */
#include <gtest/gtest.h>

#include "platform/sim/pensim_env.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

TEST(PensimWithService, UnplugAndPlugReachTheServiceAsDeviceChanges) {
  TempFolder home;
  const std::string socket = home.path() + "/pen.sock";
  ChildProcess pen({bin_path("pensim"), "--socket", socket, "--serial", "SN9"}, {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 5s)) << pen.err();

  // The XDG variables keep the service's data and runtime files inside the temporary folder.
  ChildProcess service({bin_path("tursep2"), std::to_string(free_udp_port()),
                        std::to_string(free_udp_port()), "0"},
                       {"XDG_DATA_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(),
                        "ZELPRA_PENSIM=" + socket});
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();
  pen.send_input("unplug\nplug\n");

  // The device's name, as the log shows it (backslashes doubled).
  const std::string name =
      "\\\\\\\\?\\\\USB#VID_28E9&PID_038C#SN9#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  // The arrival line runs straight into the device name, which carries the serial SN9 given to
  // pensim.
  ASSERT_TRUE(service.wait_for_output("usb arrival" + name, 10s)) << service.out();
  const std::string out = service.out();
  // The first arrival in the log must come after the removal, so the unplug and plug keep their
  // order.
  const size_t removal = out.find("usb remove\n");
  ASSERT_NE(removal, std::string::npos);
  EXPECT_LT(removal, out.find("usb arrival"));
}

TEST(PensimWithService, TheServiceOpensTheDonglesReportInterfaceNotTheKeyboardListedFirst) {
  TempFolder home;
  const std::string socket = home.path() + "/pen.sock";
  ChildProcess pen({bin_path("pensim"), "--socket", socket, "--serial", "SN4"}, {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 5s)) << pen.err();
  // Both interfaces share the vendor and product ids; the first has usage page 1 and usage 6, the
  // keyboard in the HID usage tables, the second page 0xFF00, interface number 1 and the serial.
  const auto listed = platform::create_pensim_hid_backend(socket)->enumerate(0x28E9, 0x038C);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, "pensim-dongle-keys");
  EXPECT_EQ(listed[0].usage_page, 0x01);
  EXPECT_EQ(listed[0].usage, 0x06);
  EXPECT_EQ(listed[1].path, "pensim-dongle-hid");
  EXPECT_EQ(listed[1].usage_page, 0xFF00);
  EXPECT_EQ(listed[1].interface_number, 1);
  EXPECT_EQ(listed[1].serial_number, "SN4");

  ChildProcess service({bin_path("tursep2"), std::to_string(free_udp_port()),
                        std::to_string(free_udp_port()), "0"},
                       {"XDG_DATA_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(),
                        "ZELPRA_PENSIM=" + socket});
  // The device-information query goes out once the service has its link.
  ASSERT_TRUE(pen.wait_for_output("cmd 1 1", 15s)) << pen.out() << service.out();
  // pensim logs each HID open by path: only the second interface's may appear.
  EXPECT_NE(pen.out().find("hid open pensim-dongle-hid\n"), std::string::npos) << pen.out();
  EXPECT_EQ(pen.out().find("hid open pensim-dongle-keys"), std::string::npos) << pen.out();
}
