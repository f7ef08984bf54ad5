#pragma once
#include <chrono>
#include <functional>

// Runs the Qt event loop until `done` holds; false when `limit` passed
// first. Event-loop thread only.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Runs the event loop for `time`.
void spin_for(std::chrono::milliseconds time);
