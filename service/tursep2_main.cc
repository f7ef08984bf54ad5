/*
 * Entry point: runs the service with default controller timings.
 */
#include "service/service_main.h"

int main(int argc, char** argv) { return service_main(argc, argv, ControllerTimings{}); }
