#include "service/service_main.h"

int main(int argc, char** argv) {
  ControllerTimings timings;
  timings.keepalive_period_ms = 300;
  timings.server_restart_pause_ms = 50;
  return service_main(argc, argv, timings);
}
