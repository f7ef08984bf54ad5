// Where an effect of the pointer tools started or ended, for a client that
// draws effects of its own.
#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "pointer/pointer_modes.h"
#include "service/main_controller.h"

void MainController::on_pointer_position(const void*, MouseEventArgs& args) {
  using namespace pointer_modes;
  Json::Value data;
  switch (args.kind) {
    case kSpotStarted:
      data["type"] = "spot";
      break;
    case kMotionStarted:
      data["type"] = "laser";
      break;
    case kMagnifierStarted:
      data["type"] = "magnifier";
      break;
    case kEffectEnded:
      break;
    default:
      return;
  }
  data["x"] = args.x;
  data["y"] = args.y;
  send_reply(args.kind == kEffectEnded ? kOutHckMouseEnd : kOutHckMouseStart, data);
}
