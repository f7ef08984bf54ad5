/*
 * Runs a Node.js test script as a child process and turns its standard output into JSON events.
 * Each query re-reads and re-parses all output gathered so far, so events, wait_for and count see
 * the same ordered list, and an index passed as from stays valid. Commands go back as compact JSON
 * lines on standard input.
 */
#include "tests/support/node_script.h"

#include <json/reader.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "util/compact_json.h"

// Requires the node binary to exist and be executable.
bool NodeScript::available() { return access(ZELPRA_NODE, X_OK) == 0; }

NodeScript::NodeScript(const std::string& script, const Json::Value& argument)
    : process_(std::make_unique<ChildProcess>(
          std::vector<std::string>{ZELPRA_NODE, std::string(ZELPRA_NODE_SCRIPTS) + "/" + script,
                                   compact_json(argument)},
          std::vector<std::string>{"NODE_PATH=/usr/share/nodejs"})) {}

std::vector<Json::Value> NodeScript::events() const {
  std::vector<Json::Value> events;
  std::istringstream out(process_->out());
  Json::CharReaderBuilder builder;
  for (std::string line; std::getline(out, line);) {
    Json::Value event;
    std::istringstream in(line);
    std::string errors;
    // Lines that do not parse, such as a line still being written, are skipped.
    if (Json::parseFromStream(builder, in, &event, &errors)) events.push_back(event);
  }
  return events;
}

std::optional<Json::Value> NodeScript::wait_for(
    const std::function<bool(const Json::Value&)>& match, std::chrono::milliseconds timeout,
    size_t from) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 20 ms. The deadline is checked after each scan, so events already present are
  // found even with a zero timeout.
  for (;;) {
    const std::vector<Json::Value> seen = events();
    for (size_t i = from; i < seen.size(); ++i) {
      if (match(seen[i])) return seen[i];
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<Json::Value> NodeScript::wait_for(const std::string& name,
                                                std::chrono::milliseconds timeout,
                                                size_t from) const {
  return wait_for([&name](const Json::Value& e) { return e["event"].asString() == name; }, timeout,
                  from);
}

size_t NodeScript::count(const std::string& name) const {
  size_t n = 0;
  // An event without an "event" member reads as an empty name.
  for (const Json::Value& e : events()) n += e["event"].asString() == name;
  return n;
}

void NodeScript::command(const Json::Value& command) {
  // Each command is one line, ended by a newline, as the line-based protocol requires.
  process_->send_input(compact_json(command) + "\n");
}
