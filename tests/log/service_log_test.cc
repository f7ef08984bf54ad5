/*
 * Runs the service as a child process, with its data and runtime folders inside a temporary folder
 * and a UDP peer as its client. Each test reads the log file written under data/zelpra/log. The
 * cases cover the opening banner for a new user, a profile beside a copied executable lowering the
 * level, and the closing banner when a short-timer build ends by itself with status 113.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

const std::string kRule = "=============================================================\n";

// Gives each test its own data and runtime folders, so the service never finds an earlier run's
// log.
struct ServiceHome {
  TempFolder folder;
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + folder.path() + "/data", "XDG_RUNTIME_DIR=" + folder.path()};
  }
  std::string log_file() const { return folder.path() + "/data/zelpra/log/zel_pra_manager.log"; }
};

}  // namespace

TEST(ServiceLog, NewUserGetsTheLogFileWithItsOpeningBanner) {
  ServiceHome home;
  UdpPeer client;
  ChildProcess service({bin_path("tursep2"), std::to_string(free_udp_port()),
                        std::to_string(client.port()), "0"},
                       home.env());
  // The log is read once the service prints that its UDP server is starting, so the banner and
  // startup lines are expected to be there by then.
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();
  const std::string log = read_file(home.log_file());
  EXPECT_EQ(log.rfind(kRule + "\tQuorvex log file\n\tSubject:\tOstrivo Logging File!\n"
                              "\tCreated-Time:\t",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("\tApplication:\t" + bin_path("tursep2") + "\n"), std::string::npos);
  // Without a profile the information lines reach the file as well as the
  // echo, which shows them as they are, without a prefix.
  EXPECT_NE(service.out().find("\ndra_vnik::Run!\n"), std::string::npos);
  EXPECT_NE(log.find("[INF][Px"), std::string::npos) << log;
  EXPECT_NE(log.find("] dra_vnik::Run!\n"), std::string::npos) << log;
}

// The profile is read beside the program, so the test runs its own copy of
// the service's executable, with a profile beside it.
TEST(ServiceLog, AProfileBesideTheProgramMayLowerTheLevel) {
  ServiceHome home;
  const std::string program = home.folder.path() + "/tursep2";
  // A copy placed in the test folder lets a profile sit beside the program without touching the
  // build output.
  std::filesystem::copy_file(bin_path("tursep2"), program);
  // level = low keeps the Info line dra_vnik::Run! out of the file, while the echo still prints
  // it.
  std::ofstream(home.folder.path() + "/zelpra_log.ini") << "[logger]\nlevel = low\n";
  UdpPeer client;
  ChildProcess service({program, std::to_string(free_udp_port()), std::to_string(client.port()),
                        "0"},
                       home.env());
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();
  const std::string log = read_file(home.log_file());
  EXPECT_NE(log.find("\tSubject:\tOstrivo Logging File!\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("dra_vnik::Run!"), std::string::npos) << log;
  EXPECT_NE(service.out().find("\ndra_vnik::Run!\n"), std::string::npos) << "still echoed";
}

TEST(ServiceLog, SilentClientExitWritesTheClosingBanner) {
  ServiceHome home;
  UdpPeer client;
  ChildProcess service({bin_path("tursep2_quick_timers"), std::to_string(free_udp_port()),
                        std::to_string(client.port()), "0"},
                       home.env());
  // With the client silent, the short-timer build rebuilds its socket and then exits with status
  // 113.
  ASSERT_EQ(service.wait(20s), 113) << service.out();
  const std::string log = read_file(home.log_file());
  const size_t rebuilt = log.find("ms: the UDP socket is rebuilt\n");
  const size_t ended = log.find("ms: the service ends with status 113\n");
  EXPECT_NE(rebuilt, std::string::npos) << log;
  EXPECT_NE(ended, std::string::npos) << log;
  EXPECT_LT(rebuilt, ended);
  const size_t end = log.find("\tOstrivo Logging File! End-Time: ");
  ASSERT_NE(end, std::string::npos) << log;
  // The file's last bytes are the rule, so nothing follows the closing banner.
  EXPECT_EQ(log.compare(log.size() - kRule.size(), kRule.size(), kRule), 0);
}
