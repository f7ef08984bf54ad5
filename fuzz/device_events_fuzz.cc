// The controller's device-event handlers fed what the dongle could send:
// every 64 bytes of the input are one report, kept or dropped as the HID
// reader and the device-event listener keep or drop it (types 1 to 31,
// payload lengths up to 62), then handed to the controller as its event.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/pen_protocol.h"
#include "events/event_hub.h"
#include "service/main_controller.h"
#include "service/service_components.h"
#include "tests/support/test_env.h"

namespace {

struct Service {
  TestEnv env;
  EventHub hub;
  ServiceComponents components{env, hub};
  // No client listens on the client port: what the handlers send is lost.
  MainController controller{components, 0, 9, 0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service* service = new Service;
  for (size_t at = 0; at + 2 <= size; at += pen_protocol::kHidReportSize) {
    const size_t n = size - at < pen_protocol::kHidReportSize ? size - at : pen_protocol::kHidReportSize;
    HIDEventArgs args;
    args.kind = data[at];
    args.length = data[at + 1];
    if (args.kind == 0 || args.kind >= pen_protocol::kFirstServiceReportType) continue;
    if (args.length > pen_protocol::kMaxReportPayload) continue;
    std::memcpy(args.data, data + at + 2, n - 2 < args.length ? n - 2 : args.length);
    service->controller.on_device_event(nullptr, args);
  }
  return 0;
}
