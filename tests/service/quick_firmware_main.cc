#include "service/service_main.h"

// The service with the firmware update's waits cut to a fraction of a
// second; the client's keep-alive period stays as it is, so a test can take
// its time before and after the update.
int main(int argc, char** argv) {
  ControllerTimings timings;
  timings.version_query_pause_ms = 50;
  timings.ota_link_pause_ms = 100;
  timings.ota_first_check_ms = 200;
  timings.ota_check_period_ms = 100;
  timings.ota_timeout_ms = 2000;
  timings.ota_command_pause_ms = 50;
  return service_main(argc, argv, timings);
}
