/*
 * Builds the process's one set of components on first demand and publishes it through an atomic
 * pointer, so the exported accessors return null before then and the members after. Members are
 * built in declaration order: file_sys takes the serial channel, and the pointer tools,
 * transcription client and listener take the HID connection.
 */
#include "service/service_components.h"

#include <atomic>

#include "log/log_line.h"

ServiceComponents::ServiceComponents(platform::Env& env_arg, EventHub& hub_arg,
                                     const ComponentTimings& timings)
    : env(env_arg),
      hub(hub_arg),
      enhancer_model(env_arg.settings_file(), env_arg.module_directory()),
      usb(env_arg, timings.usb),
      cdc(env_arg),
      file_sys(&cdc),
      pointer(create_pointer_tools(env_arg, usb, hub_arg)),
      transcription(create_transcription_client(env_arg, usb, hub_arg)),
      hid_listener(usb, hub_arg, timings.listener_restart_pause) {}

namespace {
std::atomic<ServiceComponents*> g_components{nullptr};
}  // namespace

ServiceComponents& process_components(platform::Env& env) {
  // A function-local static, initialised once and thread-safely by the first call; a later call's
  // environment is not used.
  static ServiceComponents* components = [&env] {
    auto* built = new ServiceComponents(env, event_hub());
    g_components = built;
    return built;
  }();
  if (&components->env != &env) {
    LogLine(kLogError) << "the service's components are built already, on another environment";
  }
  return *components;
}

ITovinUSBApi* get_usb_api() {
  ServiceComponents* components = g_components;
  return components ? &components->usb : nullptr;
}

ITovinCDCApi* get_cdc_api() {
  ServiceComponents* components = g_components;
  return components ? &components->cdc : nullptr;
}

ITovinCDCFileSys* get_cdc_file_sys() {
  ServiceComponents* components = g_components;
  return components ? &components->file_sys : nullptr;
}
