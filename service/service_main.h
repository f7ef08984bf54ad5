#pragma once
#include "service/main_controller.h"

// The service's start-up and main loop: single instance, ports, folders,
// logging, controller, device-change notifications. Returns the process's
// exit status (or exits with -1 on a bad command line).
int service_main(int argc, char** argv, const ControllerTimings& timings);
