#include "service/service_main.h"

// The service with the firmware update's waits cut to a fraction of a
// second. Built twice: with ZELPRA_QUICK_KEEPALIVE the client's keep-alive
// waits are a few hundred milliseconds too, so tests can watch the process
// end on a silent client; without it the keep-alive period stays as it is
// and a test can take its time before and after an update.
int main(int argc, char** argv) {
  ControllerTimings timings;
#ifdef ZELPRA_QUICK_KEEPALIVE
  timings.keepalive_period_ms = 300;
  timings.server_restart_pause_ms = 50;
#else
  timings.version_query_pause_ms = 50;
#endif
  timings.ota_link_pause_ms = 100;
  timings.ota_first_check_ms = 200;
  timings.ota_check_period_ms = 100;
  timings.ota_timeout_ms = 2000;
  timings.ota_command_pause_ms = 50;
  return service_main(argc, argv, timings);
}
