#pragma once
#include <chrono>
#include <memory>

#include "audio/enhancer_model_choice.h"
#include "device/cdc_channel.h"
#include "device/cdc_file_sys_impl.h"
#include "device/hid_command_listener.h"
#include "device/usb_api.h"
#include "events/event_hub.h"
#include "platform/env.h"
#include "pointer/pointer_tools.h"
#include "speech/transcription_client.h"

// The waits of the components; tests shorten them.
struct ComponentTimings {
  UsbApiSettings usb;
  std::chrono::milliseconds listener_restart_pause = HidListenerControl::kRestartPause;
};

// Everything the controller drives that lives as long as the process: the
// enhancer model the recording pipeline runs (read once, here, from the
// settings' or the default file), the HID connection, the device-event
// listener, the serial channel and the file store over it, the pointer
// tools and the transcription client, all built on one environment and one
// event hub. The service builds its set once (process_components) and never
// destroys it; a test builds its own.
//
// The members are safe from any thread as each of their headers says.
// Destruction (tests only) ends the listener first, then the connection.
struct ServiceComponents {
  ServiceComponents(platform::Env& env, EventHub& hub, const ComponentTimings& timings = {});
  ServiceComponents(const ServiceComponents&) = delete;
  ServiceComponents& operator=(const ServiceComponents&) = delete;

  platform::Env& env;
  EventHub& hub;
  const EnhancerModelChoice enhancer_model;  // outlives the controller's pipeline
  usb_api usb;
  cdc_api cdc;
  cdc_file_sys file_sys;
  std::unique_ptr<PointerTools> pointer;
  std::unique_ptr<TranscriptionClient> transcription;
  HidListenerControl hid_listener;  // after usb: it ends before usb does
};

// The service's components, built on `env` and the process's hub by the
// first call and never destroyed; later calls return them (a call with
// another environment is logged as the error it is).
ServiceComponents& process_components(platform::Env& env);

// The exported accessors of the process's components: null until
// process_components has built them.
ITovinUSBApi* get_usb_api();
ITovinCDCApi* get_cdc_api();
ITovinCDCFileSys* get_cdc_file_sys();
