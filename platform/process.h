#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Splits a command line into its arguments: white space separates them,
// double quotes group, a backslash before a double quote escapes it. No
// shell is ever involved, so nothing in the line is interpreted.
std::vector<std::string> split_command_line(const std::string& command_line);

// Registers work to do (flush and close logs) before terminate_process ends
// the process. Safe from any thread.
void add_exit_hook(std::function<void()> hook);

// Ends the process with `code` at once: runs the exit hooks, flushes the
// standard streams and exits without running static destructors, which
// could wait on threads that are still busy. default_env().exit_process.
[[noreturn]] void terminate_process(int code);

}  // namespace platform
