#pragma once
#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// A Node.js script of the tests (tests/speech/node/) run as a child, which
// reports what happens as one JSON object per line on standard output and
// takes commands as JSON lines on standard input. Node finds Debian's
// packages (the `ws` package) through NODE_PATH.
class NodeScript {
 public:
  // False (the test should skip) when this machine has no Node.js.
  static bool available();

  // Runs `script` (a file name in tests/speech/node/) with `argument` as
  // its one argument, compact JSON.
  NodeScript(const std::string& script, const Json::Value& argument);

  // The events reported so far, in order.
  std::vector<Json::Value> events() const;
  // The first event (from the `from`th on) for which `match` holds,
  // waiting up to `timeout` for it.
  std::optional<Json::Value> wait_for(const std::function<bool(const Json::Value&)>& match,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                      size_t from = 0) const;
  // The first event called `name` (its "event" member).
  std::optional<Json::Value> wait_for(const std::string& name,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                      size_t from = 0) const;
  // How many events called `name` have come so far.
  size_t count(const std::string& name) const;
  // Sends one command.
  void command(const Json::Value& command);

  ChildProcess& process() { return *process_; }

 private:
  std::unique_ptr<ChildProcess> process_;
};
