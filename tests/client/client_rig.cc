/*
 * Starts pensim on a socket in the rig's temporary home and points the user folders and display at
 * that home. It then builds and starts a PenClient whose service learns the socket through
 * ZELPRA_PENSIM, so pensim must be listening and the environment must be set first. Reasons from
 * recording_failed collect in failures, and the destructor quits through the client, pumping
 * events until quit_done.
 */
#include "tests/client/client_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"
#include "tests/client/qt_test_main.h"

using namespace std::chrono_literals;

ClientRig::ClientRig(const Options& options) {
  const std::string socket = home_.path() + "/pen.sock";
  std::vector<std::string> argv = {bin_path("pensim"), "--socket", socket};
  argv.insert(argv.end(), options.pensim_args.begin(), options.pensim_args.end());
  pensim_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{});
  // Waits up to 20 s for pensim's error output to say it is listening, so the service is not
  // started before the socket exists.
  pensim_->wait_for_error_output("listening", 20s);

  // The client reads the service's log where the service writes it.
  setenv("XDG_DATA_HOME", (home_.path() + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_.path() + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
  setenv("DISPLAY", options.display.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "", 1);

  ServiceSupervisor::Options service;
  service.program = QString::fromStdString(bin_path(options.service));
  service.extra_environment = {QString::fromStdString("ZELPRA_PENSIM=" + socket)};
  ClientSettings settings;
  settings.talks_root =
      options.talks_root.empty() ? home_.path() + "/TALKS" : options.talks_root;
  // A null page_keys falls back to the rig's counted keys; notes are always the rig's own.
  client_ = std::make_unique<PenClient>(platform::default_env(), service, settings,
                                        options.page_keys ? options.page_keys : &keys, &notes);
  QObject::connect(client_.get(), &PenClient::recording_failed,
                   [this](const QString& why, const QString&) { failures.push_back(why.toStdString()); });
  std::string error;
  // A failed start is a non-fatal failure, so the rig is still built and later waits fail on their
  // own.
  if (!client_->start(&error)) ADD_FAILURE() << error;
}

ClientRig::~ClientRig() {
  // Ends the service as Quit does, so no recording is cut.
  bool done = false;
  QObject::connect(client_.get(), &PenClient::quit_done, [&done] { done = true; });
  client_->quit();
  spin_until([&done] { return done; }, 20s);
  // Freed here while done is still alive, since the connected lambda refers to it.
  client_.reset();
}

long long ClientRig::service_pid() const { return client_->service_pid(); }

bool ClientRig::wait_until_linked() {
  return spin_until(
      [this] {
        return state().service == PenState::Service::kRunning && state().pen_linked;
      },
      30s);
}

bool ClientRig::wait_for(PenState::Recording recording, std::chrono::milliseconds limit) {
  return spin_until([this, recording] { return state().recording == recording; }, limit);
}
