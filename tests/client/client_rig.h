#pragma once
#include <memory>
#include <string>
#include <vector>

#include "client/core/pen_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// Desktop notifications as a test sees them: their titles, in order.
class NotesTaken : public Notifier {
 public:
  void notify(const std::string& title, const std::string&) override { titles.push_back(title); }
  std::vector<std::string> titles;
};

// Page keys counted instead of sent.
class KeysCounted : public PageKeys {
 public:
  bool press(PageKey key) override {
    ++(key == PageKey::kNext ? next : previous);
    return true;
  }
  int next = 0, previous = 0;
};

// The client's library as a presenter's program runs it, against the real
// service it starts itself and pensim playing the dongle and pen; the
// user's folders (data, configuration, runtime) are the rig's own. Each
// test runs in a process of its own, so the environment may be set.
class ClientRig {
 public:
  // Set the fields by name: the list grows.
  struct Options {
    Options() = default;
    Options(std::vector<std::string> args, std::string program = "tursep2")
        : pensim_args(std::move(args)), service(std::move(program)) {}

    std::vector<std::string> pensim_args;  // beyond --socket
    std::string service = "tursep2";
    std::string talks_root;          // "" for TALKS in the rig's home
    std::string display;             // the X display of the client and service
    PageKeys* page_keys = nullptr;   // counted keys when null
  };
  explicit ClientRig(const Options& options);
  ~ClientRig();

  PenClient& client() { return *client_; }
  const PenState& state() const { return client_->state(); }
  void pen(const std::string& lines) { pensim_->send_input(lines); }
  ChildProcess& simulator() { return *pensim_; }
  const std::string& home() const { return home_.path(); }
  std::string talks_root() const { return client_->settings().talks_root; }
  // The service's process id, 0 while none runs.
  long long service_pid() const;

  // Waits until the service runs and the pen is linked.
  bool wait_until_linked();
  // Waits until the recording state is `recording`.
  bool wait_for(PenState::Recording recording, std::chrono::milliseconds limit);

  NotesTaken notes;
  KeysCounted keys;
  std::vector<std::string> failures;  // recording_failed's reasons

 private:
  TempFolder home_;
  std::unique_ptr<ChildProcess> pensim_;
  std::unique_ptr<PenClient> client_;
};
