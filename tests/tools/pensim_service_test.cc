#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

TEST(PensimWithService, UnplugAndPlugReachTheServiceAsDeviceChanges) {
  TempFolder home;
  const std::string socket = home.path() + "/pen.sock";
  ChildProcess pen({bin_path("pensim"), "--socket", socket, "--serial", "SN9"}, {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 5s)) << pen.err();

  ChildProcess service({bin_path("tursep2"), std::to_string(free_udp_port()),
                        std::to_string(free_udp_port()), "0"},
                       {"XDG_DATA_HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.path(),
                        "ZELPRA_PENSIM=" + socket});
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();
  pen.send_input("unplug\nplug\n");

  const std::string name =
      "\\\\?\\USB#VID_28E9&PID_038C#SN9#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  ASSERT_TRUE(service.wait_for_output("usb arrival" + name, 10s)) << service.out();
  const std::string out = service.out();
  const size_t removal = out.find("usb remove\n");
  ASSERT_NE(removal, std::string::npos);
  EXPECT_LT(removal, out.find("usb arrival"));
}
