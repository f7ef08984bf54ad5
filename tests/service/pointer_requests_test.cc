// The controller and the pointer tools: what it asks of them, and the
// pointer positions they raise, which become notifications.
#include <gtest/gtest.h>

#include "tests/service/controller_rig.h"

using Strings = std::vector<std::string>;

TEST(PointerRequests, TheControllerStartsTheToolsAndPassesModesAndArrivals) {
  ControllerRig rig(true);
  FakeHid& dongle = rig.env.fake_hid();
  dongle.set_devices({{"/dev/hidraw0", true}});
  rig.controller.start();
  // The dongle set before start() is reported as an arrival at start-up, with an empty serial
  // number.
  EXPECT_EQ(rig.receive(), "{\"data\":{\"sn\":\"\"},\"req\":\"hck_dev_arrival\"}\n");
  rig.send("{\"req\":\"laser_switch\",\"data\":{\"type\":3,\"preview\":1}}");
  // Type 5 is out of range, and the expected calls below show it leads to no set_flag call.
  rig.send("{\"req\":\"laser_switch\",\"data\":{\"type\":5}}");  // no such mode
  rig.send("{\"req\":\"keepalive\"}");
  EXPECT_EQ(rig.receive(), "{\"req\":\"keepalive\"}\n");
  // The keepalive echo comes only after both laser_switch datagrams were sent; wait_idle then lets
  // the hub finish its events before the pointer's calls are compared.
  rig.hub.wait_idle();
  // The preview value 1 travels as set_flag's second argument: type 3 with preview 1 gives
  // "set_flag 3 1".
  EXPECT_EQ(rig.pointer.calls(), (Strings{"start", "query", "set_flag 3 1"}))
      << "the device's mode is asked for when the dongle arrives";
}

TEST(PointerRequests, PointerPositionsBecomeMouseStartAndEnd) {
  const struct {
    int32_t kind;
    const char* sent;  // empty: nothing
  } cases[] = {
      {0, "{\"data\":{\"type\":\"spot\",\"x\":12,\"y\":-3},\"req\":\"hck_mouse_start\"}\n"},
      {1, "{\"data\":{\"type\":\"laser\",\"x\":12,\"y\":-3},\"req\":\"hck_mouse_start\"}\n"},
      {3, "{\"data\":{\"type\":\"magnifier\",\"x\":12,\"y\":-3},\"req\":\"hck_mouse_start\"}\n"},
      {2, "{\"data\":{\"x\":12,\"y\":-3},\"req\":\"hck_mouse_end\"}\n"},
      {4, ""},
      {-1, ""},
  };
  ControllerRig rig;
  rig.controller.start();
  for (const auto& c : cases) {
    MouseEventArgs args;
    args.kind = c.kind;
    args.x = 12;
    args.y = -3;
    EventHub::raise(rig.hub.mouse_event, args);
    // An empty `sent` means the kind gives no notification. nothing_more runs in every case, so
    // each kind yields at most one datagram: kinds 4 and -1 give none, and kind 2 gives mouse_end
    // without a type.
    if (*c.sent) {
      EXPECT_EQ(rig.receive(), c.sent) << c.kind;
    }
    EXPECT_TRUE(rig.nothing_more()) << c.kind;
  }
}
