// The controller's handling of client requests.
#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "service/main_controller.h"

void MainController::on_client_request(const void*, UDPEventArgs& args) {
  // Any request at all shows the client is alive.
  keepalive_seen = true;
  switch (args.kind) {
    case kReqKeepalive:
      send_to_client(client_message(kOutgoingNames[kOutKeepalive]));
      break;
    default:
      // Requests whose components are not built yet, and unknown names.
      break;
  }
}
