/*
 * Starts the service with its keep-alive and firmware-update waits cut short, so a test can watch
 * it end on a silent client.
 */
#include "service/service_main.h"

int main(int argc, char** argv) {
  ControllerTimings timings;
  timings.keepalive_period_ms = 300;
  timings.server_restart_pause_ms = 50;
  timings.ota_link_pause_ms = 100;
  timings.ota_first_check_ms = 200;
  timings.ota_check_period_ms = 100;
  timings.ota_timeout_ms = 2000;
  timings.ota_command_pause_ms = 50;
  return service_main(argc, argv, timings);
}
