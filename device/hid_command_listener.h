#pragma once

// The device-event listener: turns the dongle's device-event reports into
// HIDEventArgs on the hub.

// Starts the listener thread (restarting it when it runs). Safe from the
// controller's threads.
void start_hid_command_listener();
// Asks the listener thread to end; returns at once.
void stop_hid_command_listener();
