#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "device/cdc_api.h"

using Bytes = std::vector<uint8_t>;

// A channel that plays a script instead of a dongle: records every write,
// answers reads from queued frames and with 0 bytes once they run out, and
// grants the port at once. One thread only.
class ScriptedCdcChannel final : public ITovinCDCApi {
 public:
  // Switches a test turns to make the dongle misbehave.
  bool port_opens = true;
  bool queue_busy = false;
  int writes_that_succeed = -1;  // then every write fails; -1: none fails
  uint8_t sequence = 0;          // the last number handed out

  std::deque<Bytes> replies;  // what reads return, in order
  std::vector<Bytes> written;
  int reads = 0;
  int enqueued = 0;
  int released = 0;

  Enqueued enqueue_waiter(CdcWaiter* waiter) override;
  void release_owner() override;
  int open_port() override { return port_opens ? 0 : -1; }
  int read(uint8_t* buffer, size_t count) override;
  int write(const uint8_t* data, size_t count) override;
  int close_port() override { return 0; }
  uint8_t next_sequence() override { return ++sequence; }
};

// Device frames written from the frame layout, independent of the code
// under test.
Bytes reply_frame();  // type 0x11, the rest zero
Bytes path_reply(const std::string& path, uint8_t code);
Bytes transfer_reply(const std::string& path, int32_t start, int32_t size, uint8_t code);
Bytes info_reply(uint8_t exist, uint8_t attrib, const std::string& name, int32_t size,
                 uint8_t code);
Bytes pair_reply(uint8_t code);
Bytes data_frame(const Bytes& data);
Bytes entry_frame(uint8_t exist, uint8_t attrib, const std::string& name, int32_t size);
Bytes end_frame();
Bytes junk_frame();  // a type no operation expects

void put_i32(Bytes* frame, size_t at, int32_t value);
void put_text(Bytes* frame, size_t at, const std::string& text);
Bytes pattern(size_t size, uint8_t seed);
