#pragma once
#include <json/value.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

// The whole system on one machine: pensim playing the dongle and pen, the
// service using it, and this test as the client. By default pensim listens
// on a socket that the service's simulated environment uses; with a gadget
// name pensim is a USB gadget on this machine's device controller and the
// service finds it through its real backends (the kernel rig's way).
class PenRig {
 public:
  // Set the fields by name: the list grows.
  struct Options {
    Options() = default;
    // The simulator's arguments and the service program: what most tests set.
    Options(std::vector<std::string> args, std::string program = "tursep2")
        : pensim_args(std::move(args)), service(std::move(program)) {}

    std::vector<std::string> pensim_args;  // beyond --socket
    std::string service = "tursep2";       // or a test build of it
    std::string gadget = "";               // pensim's --gadget instead of --socket
    // When set, the service runs as this user and group, with these
    // supplementary groups (setpriv), and owns the rig's home.
    int service_uid = -1, service_gid = -1;
    std::vector<int> service_groups = {};
    std::string display;                   // the X display the service sees; none by default
    std::string settings;                  // the service's settings file
  };
  PenRig() : PenRig(Options{}) {}
  explicit PenRig(const Options& options);

  // Sends a request with optional data.
  void request(const std::string& req, const Json::Value& data = Json::Value());
  // The next message called `name` within `timeout`; messages of other names
  // that arrive meanwhile are kept and can be asked for later.
  std::optional<Json::Value> expect(const std::string& name,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How many messages called `name` arrive within `wait` (counting kept ones).
  int count(const std::string& name, std::chrono::milliseconds wait);
  // Drops the messages kept so far.
  void forget_messages() { kept_.clear(); }

  // Types control lines into the simulator.
  void pen(const std::string& lines) { pensim_->send_input(lines); }
  // Waits until the simulator has printed `line` (a "cmd ..." line) as a
  // whole line, `times` times in all.
  bool pen_received(const std::string& line, int times = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  int pen_count(const std::string& line) const;

  // Waits until the service has opened the dongle and learnt its serial
  // number (both arrival notifications have come).
  bool wait_until_linked(const std::string& serial,
                         std::chrono::milliseconds each = std::chrono::seconds(10));

  ChildProcess& service() { return *service_; }
  // The port the service listens on.
  uint16_t server_port() const { return server_port_; }
  ChildProcess& simulator() { return *pensim_; }
  const TempFolder& home() const { return home_; }

 private:
  std::optional<Json::Value> take_kept(const std::string& name);

  TempFolder home_;
  UdpPeer client_;
  uint16_t server_port_;
  std::unique_ptr<ChildProcess> pensim_;
  std::unique_ptr<ChildProcess> service_;
  std::vector<Json::Value> kept_;
};
