// Another user of the machine against the client link of a running
// service (tests run as root act as that user through setpriv; elsewhere
// they skip).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/stranger.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// The service, on a free port, with its client's port `client_port` and a
// home of its own.
class RunningService {
 public:
  explicit RunningService(uint16_t client_port) : server_port_(free_udp_port()) {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin_path("tursep2"), std::to_string(server_port_),
                                 std::to_string(client_port), "0"},
        std::vector<std::string>{"XDG_DATA_HOME=" + home_.path() + "/data",
                                 "XDG_CONFIG_HOME=" + home_.path() + "/config",
                                 "XDG_RUNTIME_DIR=" + home_.path(), "DISPLAY=",
                                 "WAYLAND_DISPLAY="});
    started_ = process_->wait_for_output("Starting UDP server", 20s);
  }
  bool started() const { return started_; }
  uint16_t port() const { return server_port_; }
  const ChildProcess& process() const { return *process_; }

 private:
  TempFolder home_;
  const uint16_t server_port_;
  std::unique_ptr<ChildProcess> process_;
  bool started_ = false;
};

std::string start_request(const std::string& folder) {
  return "{\"req\":\"start_recorder\",\"data\":{\"data_path\":\"" + folder +
         "\",\"record_settings\":{\"compress\":0,\"noise\":0,\"gain\":0,\"autoTran\":0}}}";
}

}  // namespace

// The service used to trust a port for 250 ms after its last lookup: another
// user who bound the client's port as the client closed it could start a
// recording into a folder of their choice (and so overwrite a finished one).
TEST(ClientLinkAttack, AnotherUserOnTheClientsOldPortCannotDriveTheService) {
  if (!stranger_user()) GTEST_SKIP() << stranger_skip_reason();
  std::optional<UdpPeer> client(std::in_place);
  const uint16_t client_port = client->port();
  RunningService service(client_port);
  ASSERT_TRUE(service.started()) << service.process().out();
  client->send_to(service.port(), "{\"req\":\"keepalive\"}");
  ASSERT_EQ(client->receive(3s).value_or(""), "{\"req\":\"keepalive\"}\n");

  TempFolder target;
  chmod(target.path().c_str(), 0777);
  client.reset();  // the client closes its socket ...
  StrangerUdp stranger(client_port);  // ... and someone else takes its port at once
  ASSERT_TRUE(stranger.bound());
  stranger.send_to(service.port(), start_request(target.path()));
  EXPECT_TRUE(service.process().wait_for_output(
      "Dropped a datagram from port " + std::to_string(client_port) +
          ": its socket belongs to user " + std::to_string(*stranger_user()),
      5s))
      << service.process().out();
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(file_exists(target.path() + "/audio.mp3")) << "no recording for the stranger";
}

// With the client gone and its port taken by another user, replies and
// notifications meant for the client used to go to that user.
TEST(ClientLinkAttack, NothingMeantForTheClientReachesAnotherUserOnItsPort) {
  if (!stranger_user()) GTEST_SKIP() << stranger_skip_reason();
  StrangerUdp stranger;
  ASSERT_TRUE(stranger.bound());
  RunningService service(stranger.port());
  ASSERT_TRUE(service.started()) << service.process().out();
  // A tool of the service's own user asks, from a port of its own; the
  // answers go to the client port, which the stranger holds.
  UdpPeer tool;
  tool.send_to(service.port(), "{\"req\":\"keepalive\"}");
  tool.send_to(service.port(), "{\"req\":\"dev_status\"}");
  EXPECT_TRUE(service.process().wait_for_output(
      "Withheld a message to the client port " + std::to_string(stranger.port()) +
          ": its socket belongs to user " + std::to_string(*stranger_user()) +
          " (2 withheld so far)",
      5s))
      << service.process().out();
  EXPECT_FALSE(stranger.received("", 500ms)) << stranger.received_lines();
}
