// The service's serial channel on the simulated dongle's port: found through
// the simulator's port list, opened, and answered in frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/cdc_channel.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/pensim_ports.h"

using namespace std::chrono_literals;

namespace {

// Sends an information request for `path` and reads the reply frame.
std::vector<uint8_t> file_info(ITovinCDCApi& channel, const std::string& path) {
  // Builds the request by hand: type 0x11, the channel's next sequence number, operation 6 and the
  // path from offset 3. The port is held only while ownership lives; a port not owned or a short
  // write gives an empty reply, and a failed read shrinks the reply to nothing.
  std::vector<uint8_t> frame(512, 0);
  frame[0] = 0x11;
  frame[1] = channel.next_sequence();
  frame[2] = 6;
  std::memcpy(&frame[3], path.data(), path.size());
  CdcPortOwnership ownership(&channel);
  if (!ownership.owned() || channel.write(frame.data(), frame.size()) != 512) return {};
  std::vector<uint8_t> reply(512, 0);
  const int got = channel.read(reply.data(), reply.size());
  reply.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return reply;
}

TEST(PensimSerialChannel, TheChannelFindsTheSimulatedPortAndFollowsUnplugAndPlug) {
  TempFolder folder;
  const std::string store = folder.path() + "/store", socket = folder.path() + "/pen.sock";
  std::filesystem::create_directory(store);
  std::ofstream(store + "/notes.txt") << "hello";
  ChildProcess pen({bin_path("pensim"), "--socket", socket, "--store", store}, {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 5s));

  const auto env = platform::create_pensim_env(platform::default_env(), socket);
  cdc_api channel(*env);
  ASSERT_EQ(channel.open_port(), 0);
  std::vector<uint8_t> reply = file_info(channel, "/notes.txt");
  ASSERT_EQ(reply.size(), 512u);
  EXPECT_EQ(reply[0], 0x11);
  // The reply carries the exist flag at offset 3 and the name, without its folder, from offset 5.
  EXPECT_EQ(reply[3], 1) << "the file exists";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[5])), "notes.txt");
  EXPECT_TRUE(pen.wait_for_output("store 6 /notes.txt", 5s));

  pen.send_input("unplug\n");
  wait_for_pensim_port(socket, false);
  // After unplug the exchange on the open port fails; closing still returns 0, while reopening
  // finds no port and prints "cannot find devices".
  EXPECT_TRUE(file_info(channel, "/notes.txt").empty()) << "the port is gone";
  EXPECT_EQ(channel.close_port(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(channel.open_port(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot find devices\n");

  pen.send_input("plug\n");
  wait_for_pensim_port(socket, true);
  // After plug, open_port searches the port list again and finds the new port.
  ASSERT_EQ(channel.open_port(), 0) << "the new port is found and opened";
  EXPECT_EQ(file_info(channel, "/notes.txt").size(), 512u);
}

}  // namespace
