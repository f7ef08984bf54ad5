/*
 * Runs the udp_stranger helper under setpriv as uid and gid 65534 with no supplementary groups,
 * and talks to it over its standard streams. Its first output line reports the bound port, "send"
 * lines written to it ask it to send a datagram, and its "got" lines report what arrived.
 */
#include "tests/support/stranger.h"

#include <unistd.h>

#include <cstdlib>

namespace {
constexpr uint32_t kNobody = 65534;
constexpr char kSetpriv[] = "/usr/bin/setpriv";
}  // namespace

std::optional<uint32_t> stranger_user() {
  // Both root and an executable setpriv are needed, since StrangerUdp uses them; without either,
  // no user is offered.
  if (geteuid() != 0 || access(kSetpriv, X_OK) != 0) return std::nullopt;
  return kNobody;
}

std::string stranger_skip_reason() {
  return geteuid() != 0 ? "acting as another user needs root (the tests run as a plain user)"
                        : "acting as another user needs setpriv (util-linux)";
}

StrangerUdp::StrangerUdp(uint16_t port) {
  const std::string user = std::to_string(kNobody);
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kSetpriv, "--reuid=" + user, "--regid=" + user, "--clear-groups",
                               "--", bin_path("udp_stranger"), std::to_string(port)},
      std::vector<std::string>{});
  using namespace std::chrono_literals;
  // Without a first line within 5 s, port_ stays 0 and bound() is false.
  if (!process_->wait_for_output("\n", 5s)) return;
  const std::string out = process_->out();
  // Output that does not start with "port " also leaves port_ at 0; "port 40123" gives 40123.
  if (out.compare(0, 5, "port ") == 0) port_ = static_cast<uint16_t>(std::atoi(out.c_str() + 5));
}

void StrangerUdp::send_to(uint16_t port, const std::string& text) {
  process_->send_input("send " + std::to_string(port) + " " + text + "\n");
}

bool StrangerUdp::received(const std::string& text, std::chrono::milliseconds timeout) const {
  return process_->wait_for_output("got " + text, timeout);
}
