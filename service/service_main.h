#pragma once
#include "service/main_controller.h"

// The status the service ends with at once when there is no private place
// for its single-instance lock: without one it cannot know that it is the
// only instance.
constexpr int kExitNoInstanceLock = 116;

// The service's start-up and main loop: single instance, ports, folders,
// logging, controller, device-change notifications. Returns the process's
// exit status (or exits with -1 on a bad command line).
int service_main(int argc, char** argv, const ControllerTimings& timings);
