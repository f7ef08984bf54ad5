#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/cdc_api.h"

using Bytes = std::vector<uint8_t>;

// A channel that plays a script instead of a dongle: records every write,
// answers reads from queued frames (then with 0 bytes, or with an endless
// stream), keeps a clock that reads move on, and grants the port at once.
// One thread only.
class ScriptedCdcChannel final : public ITovinCDCApi {
 public:
  // Switches a test turns to make the dongle misbehave.
  bool port_opens = true;
  bool queue_busy = false;
  int writes_that_succeed = -1;  // then every write fails; -1: none fails
  uint8_t sequence = 0;          // the last number handed out
  // Once `replies` runs out, reads return this frame for ever (a device
  // that streams without end); empty: reads return 0 bytes.
  Bytes endless;
  // The channel's clock, and how far each read moves it.
  uint32_t clock_ms = 0;
  uint32_t ms_per_read = 0;
  // Called with every frame once it is written.
  std::function<void(const Bytes&)> on_write;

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
  uint32_t now_ms() override { return clock_ms; }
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
