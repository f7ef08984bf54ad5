#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "device/hid_report.h"

namespace {

std::vector<uint8_t> wire(const HidCommand& command) {
  uint8_t out[kOutputReportSize];
  build_output_report(command, out);
  return std::vector<uint8_t>(out, out + kOutputReportSize);
}

std::vector<uint8_t> expected_wire(uint8_t code, uint8_t length, std::vector<uint8_t> data) {
  std::vector<uint8_t> out(kOutputReportSize, 0);
  out[1] = code;
  out[2] = length;
  for (size_t i = 0; i < data.size(); ++i) out[3 + i] = data[i];
  return out;
}

}  // namespace

TEST(OutputReport, CarriesCodeLengthAndDataAfterReportNumberZero) {
  HidCommand filled;
  filled.code = 0x1209;  // only the low byte goes out
  filled.length = 5;
  for (int i = 0; i < 64; ++i) filled.data[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(wire(filled), expected_wire(0x09, 5, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));

  // Length 0 sends the code, a zero length and zeros, whatever the data.
  filled.code = 4;
  filled.length = 0;
  EXPECT_EQ(wire(filled), expected_wire(4, 0, {}));

  // 62 data bytes are taken, but only the first 61 fit behind the header.
  filled.length = 62;
  std::vector<uint8_t> first_61(filled.data, filled.data + 61);
  EXPECT_EQ(wire(filled), expected_wire(4, 62, first_61));

  // A length beyond what a report holds goes out unchanged, with no data.
  filled.length = 200;
  EXPECT_EQ(wire(filled), expected_wire(4, 200, {}));
}

TEST(OutputReport, CommandsOfTheConnectionAndListener) {
  EXPECT_EQ(wire(stop_audio_command()), expected_wire(8, 1, {1}));
  EXPECT_EQ(wire(device_info_command()), expected_wire(1, 1, {1}));
}

TEST(ParseHidEvent, AcceptsUpTo62PayloadBytesAndRejectsLongerLengths) {
  uint8_t report[kHidReportSize];
  for (int i = 0; i < 64; ++i) report[i] = static_cast<uint8_t>(0x40 + i);
  report[0] = 5;

  report[1] = 62;
  auto full = parse_hid_event(report);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, 5);
  EXPECT_EQ(full->length, 62);
  for (int i = 0; i < 62; ++i) EXPECT_EQ(full->data[i], report[2 + i]) << i;
  EXPECT_EQ(full->data[62], 0);
  EXPECT_EQ(full->data[63], 0);

  // Bytes past the length are not the payload and must not leak into it.
  report[1] = 3;
  auto short_one = parse_hid_event(report);
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->data[2], report[4]);
  for (int i = 3; i < 64; ++i) EXPECT_EQ(short_one->data[i], 0) << i;

  for (uint8_t bad : {63, 64, 255}) {
    report[1] = bad;
    EXPECT_FALSE(parse_hid_event(report)) << int(bad);
  }
}

TEST(ListenerKind, EveryReportTypeGoesToItsClass) {
  // The device's routing table, written out by number.
  const std::set<int> audio = {17};
  const std::set<int> events = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 18, 20, 21};
  const std::set<int> pointer = {6, 7, 16, 19};
  const std::set<int> broadcast = {250, 251, 253, 254, 255};
  for (int type = 0; type < 256; ++type) {
    uint32_t expected = kListenerUnclassified;
    if (audio.count(type)) expected = kListenerAudio;
    if (events.count(type)) expected = kListenerDeviceEvents;
    if (pointer.count(type)) expected = kListenerPointerStatus;
    if (broadcast.count(type)) expected = kListenerBroadcast;
    EXPECT_EQ(listener_kind_of(static_cast<uint8_t>(type)), expected) << type;
  }
}
