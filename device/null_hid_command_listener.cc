// Placeholder until the HID connection is built: no reports, no events.
#include "device/hid_command_listener.h"

void start_hid_command_listener() {}
void stop_hid_command_listener() {}
