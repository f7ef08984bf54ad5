#pragma once
#include <string>

namespace platform {

// Takes the process-wide single-instance lock `name` (a lock file in the
// runtime folder held with flock for the rest of the process's life).
// Returns false when another process holds it already.
bool acquire_single_instance(const std::string& name);

}  // namespace platform
