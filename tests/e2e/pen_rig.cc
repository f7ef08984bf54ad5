/*
 * Starts the simulated pen (pensim) and the service as child processes in a private home folder,
 * then acts as the service's UDP client. The constructor starts pensim first and waits until it
 * says it is listening, and only then starts the service with settings, environment and ports that
 * point at that pen and this client. `expect` keeps replies with other names in `kept_`;
 * `take_kept` and `count` serve them later in arrival order. `pen_count` and `pen_received` read
 * pensim's output line by line.
 */
#include "tests/e2e/pen_rig.h"

#include <json/reader.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "clientlink/client_sender.h"
#include "util/compact_json.h"

using Clock = std::chrono::steady_clock;

namespace {

// setpriv's arguments that run a program as the options' user, or none.
std::vector<std::string> user_switch(const PenRig::Options& options) {
  // A negative uid means no user switch: the service runs as whoever runs the tests.
  if (options.service_uid < 0) return {};
  std::string groups;
  // Groups {4, 27} give "--groups=4,27"; an empty list gives "--clear-groups", so the service
  // keeps none of the caller's extra groups.
  for (const int g : options.service_groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(options.service_uid),
          "--regid=" + std::to_string(options.service_gid),
          groups.empty() ? "--clear-groups" : "--groups=" + groups, "--"};
}

}  // namespace

PenRig::PenRig(const Options& options) : server_port_(free_udp_port()) {
  const std::string socket = home_.path() + "/pen.sock";
  std::vector<std::string> pensim_argv = {bin_path("pensim")};
  // Without a gadget, pensim listens on a Unix socket in the rig's home, and the service is told
  // that socket through ZELPRA_PENSIM below.
  if (options.gadget.empty()) {
    pensim_argv.insert(pensim_argv.end(), {"--socket", socket});
  } else {
    pensim_argv.insert(pensim_argv.end(), {"--gadget", options.gadget});
  }
  pensim_argv.insert(pensim_argv.end(), options.pensim_args.begin(), options.pensim_args.end());
  pensim_ = std::make_unique<ChildProcess>(pensim_argv, std::vector<std::string>{});
  // The service is started only after this line appears on pensim's error output, or after 20 s.
  pensim_->wait_for_error_output("listening", std::chrono::seconds(20));

  // The service reads its settings from the rig's home, never the user's.
  const std::string config = home_.path() + "/config";
  mkdir(config.c_str(), 0700);
  mkdir((config + "/zelpra").c_str(), 0700);
  std::ofstream(config + "/zelpra/settings.ini") << options.settings;
  std::vector<std::string> environment = {"XDG_DATA_HOME=" + home_.path() + "/data",
                                          "XDG_CONFIG_HOME=" + config,
                                          "XDG_RUNTIME_DIR=" + home_.path(),
                                          // Never the desktop of whoever runs the tests.
                                          "DISPLAY=" + options.display, "WAYLAND_DISPLAY=",
                                          "XDG_SESSION_TYPE="};
  if (options.gadget.empty()) environment.push_back("ZELPRA_PENSIM=" + socket);
  // Handing the home to the service's user lets it use the settings and XDG folders made above; a
  // failure is reported, but the rig is still built.
  if (options.service_uid >= 0 &&
      chown(home_.path().c_str(), options.service_uid, options.service_gid) != 0) {
    ADD_FAILURE() << "cannot hand the rig's home to user " << options.service_uid;
  }
  std::vector<std::string> service_argv = user_switch(options);
  service_argv.insert(service_argv.end(), {bin_path(options.service), std::to_string(server_port_),
                                           std::to_string(client_.port()), "0"});
  service_ = std::make_unique<ChildProcess>(service_argv, environment);
  // The result of this wait is not checked; a service that never prints the line only costs the 30
  // s.
  service_->wait_for_output("Starting UDP server", std::chrono::seconds(30));
}

void PenRig::request(const std::string& req, const Json::Value& data) {
  const Json::Value message =
      data.isNull() ? client_message(req.c_str()) : client_message(req.c_str(), data);
  client_.send_to(server_port_, compact_json(message));
}

std::optional<Json::Value> PenRig::take_kept(const std::string& name) {
  // Searching from the front returns the oldest kept message of that name.
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if ((*it)["req"].asString() == name) {
      Json::Value message = *it;
      kept_.erase(it);
      return message;
    }
  }
  return std::nullopt;
}

std::optional<Json::Value> PenRig::expect(const std::string& name,
                                          std::chrono::milliseconds timeout) {
  // A reply kept by an earlier call is returned at once, without receiving.
  if (auto kept = take_kept(name)) return kept;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Each receive waits only for the time still left, so the whole call stays within `timeout`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto text = client_.receive(left);
    if (!text) break;
    Json::Value message;
    std::istringstream in(*text);
    std::string errors;
    // A datagram that is not JSON is dropped.
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &message, &errors)) continue;
    if (message["req"].asString() == name) return message;
    // Replies to other requests are kept for a later `expect` or `count`.
    kept_.push_back(message);
  }
  return std::nullopt;
}

int PenRig::count(const std::string& name, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  int n = 0;
  while (take_kept(name)) ++n;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!expect(name, left)) break;
    ++n;
  }
  return n;
}

int PenRig::pen_count(const std::string& line) const {
  std::istringstream out(pensim_->out());
  int n = 0;
  // Only whole lines equal to `line` count, so a line with extra text after it does not.
  for (std::string l; std::getline(out, l);) n += l == line;
  return n;
}

bool PenRig::pen_received(const std::string& line, int times, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (pen_count(line) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PenRig::wait_until_linked(const std::string& serial, std::chrono::milliseconds each) {
  const auto opened = expect("hck_dev_arrival", each);
  const auto identified = expect("hck_dev_arrival", each);
  // The first arrival must carry an empty serial and the second the expected one; each may take up
  // to `each`.
  return opened && (*opened)["data"]["sn"] == "" && identified &&
         (*identified)["data"]["sn"] == serial;
}
