#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Splits a command line into its arguments: white space separates them,
// double quotes group, a backslash before a double quote escapes it. No
// shell is ever involved, so nothing in the line is interpreted.
std::vector<std::string> split_command_line(const std::string& command_line);

// Starts the program of `command_line` (looked up in PATH when it has no
// "/"). With `wait`, blocks until it ends and returns 0; otherwise returns
// its process id and reaps it in the background. -1 when it cannot start.
// Safe from any thread.
int run_command(const std::string& command_line, bool wait);

// Forcibly ends every process of this user whose program is named `image`
// (a trailing ".exe" is ignored), except this process. Returns how many
// were signalled.
int end_processes_by_name(const std::string& image);

// Registers work to do (flush and close logs) before terminate_process ends
// the process. Safe from any thread.
void add_exit_hook(std::function<void()> hook);

// Ends the process with `code` at once: runs the exit hooks, flushes the
// standard streams and exits without running static destructors, which
// could wait on threads that are still busy.
[[noreturn]] void terminate_process(int code);

}  // namespace platform
