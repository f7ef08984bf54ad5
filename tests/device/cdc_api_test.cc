/*
 * Tests cdc_api, the serial channel, against a Lister that hands it a fixed port list and a
 * PtyPair that plays the far end. They check which listed port open_port takes and that an open
 * port is reused until close_port. They also cover the -1 result and printed message when no port
 * opens, a failing read after a hang-up, and sequence numbers wrapping through a byte. Finally,
 * through ObservedChannel, they check that CdcPortOwnership lets waiting exchanges own the port
 * one at a time in queue order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "device/cdc_channel.h"
#include "tests/support/pty_pair.h"

namespace {

const char* const kDongleId = "USB\\VID_28E9&PID_038C&MI_02";

// This machine with a fixed list of serial ports, counting how often the
// list is asked for.
struct Lister : platform::EnvWrapper {
  // Wraps the default environment, so everything except the port list comes from the real
  // platform.
  Lister() : EnvWrapper(platform::default_env()) {}
  std::vector<serial::PortInfo> serial_ports() override {
    ++calls;
    return ports;
  }
  std::vector<serial::PortInfo> ports;
  std::atomic<int> calls{0};
};

TEST(CdcChannel, OpensTheFirstPortOfTheDongleOnceAndUsesIt) {
  PtyPair pty;
  Lister lister;
  // Only the last entry, the pty's slave, carries kDongleId exactly; the first three differ from
  // it in vendor, case or product. The write that reaches the pty below shows which port was
  // opened.
  lister.ports = {{"/dev/zelpra-other", "mouse", "USB\\VID_046D&PID_C077"},
                  {"/dev/zelpra-lower-case", "dongle?", "USB\\vid_28e9&pid_038c"},
                  {"/dev/zelpra-vendor-only", "dongle?", "USB\\VID_28E9&PID_0001"},
                  {pty.slave_path(), "dongle", kDongleId}};
  cdc_api channel(lister);
  ASSERT_EQ(channel.open_port(), 0) << "only the exact upper-case IDs match";
  EXPECT_EQ(channel.open_port(), 0);
  EXPECT_EQ(lister.calls.load(), 1) << "an open port is not searched for again";

  const uint8_t frame[] = {0x11, 0x01, 0x06};
  EXPECT_EQ(channel.write(frame, sizeof frame), 3);
  EXPECT_EQ(pty.receive(3, 2000), std::string("\x11\x01\x06", 3));
  pty.send("ok");
  uint8_t reply[512];
  // Two bytes cannot fill the 512-byte buffer, so read returns just those.
  EXPECT_EQ(channel.read(reply, sizeof reply), 2) << "short after the 1 s time-out";

  EXPECT_EQ(channel.close_port(), 0);
  // After close_port, a read fails with -1, and the next open_port lists the ports again.
  EXPECT_EQ(channel.read(reply, sizeof reply), -1);
  EXPECT_EQ(channel.open_port(), 0);
  EXPECT_EQ(lister.calls.load(), 2) << "reopened after a close";
}

TEST(CdcChannel, NoDongleOrAPortThatFailsToOpenIsReportedAndAbsorbed) {
  struct Case {
    const char* what;
    std::vector<serial::PortInfo> ports;
  };
  const Case cases[] = {
      {"no ports", {}},
      {"dongle listed, node gone", {{"/dev/zelpra-gone", "dongle", kDongleId}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lister lister;
    lister.ports = c.ports;
    cdc_api channel(lister);
    // open_port prints its failure message to stdout, so the output is captured for comparison.
    testing::internal::CaptureStdout();
    EXPECT_EQ(channel.open_port(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot find devices\n");
    uint8_t byte = 0;
    EXPECT_EQ(channel.write(&byte, 1), -1);
    // close_port on a channel that never opened still returns 0.
    EXPECT_EQ(channel.close_port(), 0);
  }
}

TEST(CdcChannel, AHangUpUnderAnExchangeFailsItsNextRead) {
  PtyPair pty;
  Lister lister;
  lister.ports = {{pty.slave_path(), "dongle", kDongleId}};
  cdc_api channel(lister);
  ASSERT_EQ(channel.open_port(), 0);
  pty.hang_up();
  uint8_t buffer[16];
  EXPECT_EQ(channel.read(buffer, sizeof buffer), -1);
}

TEST(CdcChannel, SequenceNumbersStartAtOneAndWrapAfter255) {
  Lister no_ports;
  cdc_api channel(no_ports);
  std::vector<int> seen;
  // 257 calls are made. Index 254 is the 255th number, index 255 is the wrap to 0 and index 256
  // returns to 1. A channel without ports is enough, since numbering needs no open port.
  for (int i = 0; i < 257; ++i) seen.push_back(channel.next_sequence());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen[254], 255);
  EXPECT_EQ(seen[255], 0);
  EXPECT_EQ(seen[256], 1);
}

// Passes calls to a channel and tells the test when a party has queued.
class ObservedChannel final : public ITovinCDCApi {
 public:
  Enqueued enqueue_waiter(CdcWaiter* waiter) override {
    // The count rises only after the inner enqueue returns, so when wait_queued(n) returns, n
    // parties are already in the inner queue.
    const Enqueued result = inner_.enqueue_waiter(waiter);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++queued_;
    }
    changed_.notify_all();
    return result;
  }
  void release_owner() override { inner_.release_owner(); }
  int open_port() override { return inner_.open_port(); }
  int read(uint8_t* b, size_t n) override { return inner_.read(b, n); }
  int write(const uint8_t* d, size_t n) override { return inner_.write(d, n); }
  int close_port() override { return inner_.close_port(); }
  uint8_t next_sequence() override { return inner_.next_sequence(); }
  uint32_t now_ms() override { return inner_.now_ms(); }

  void wait_queued(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queued_ >= n; });
  }

 private:
  // Declared before inner_ because members are built in declaration order and inner_ is built from
  // this one.
  Lister no_ports_;
  cdc_api inner_{no_ports_};
  std::mutex mutex_;
  std::condition_variable changed_;
  int queued_ = 0;
};

TEST(CdcChannel, ExchangesOwnThePortOneAtATimeInTheOrderTheyQueued) {
  ObservedChannel channel;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  auto exchange = [&](int id) {
    CdcPortOwnership ownership(&channel);
    ASSERT_TRUE(ownership.owned());
    const int now = ++inside;
    most_inside = std::max(most_inside.load(), now);
    {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(id);
    }
    // The sleep keeps each owner inside long enough that a second owner at the same time would
    // raise most_inside above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --inside;
  };

  std::vector<std::thread> threads;
  {
    CdcPortOwnership first(&channel);  // holds the port while the others queue
    ASSERT_TRUE(first.owned());
    for (int id = 1; id <= 4; ++id) {
      threads.emplace_back(exchange, id);
      // first counts as one queued party, so waiting for id + 1 makes each thread queue before the
      // next one starts. This fixes the order 1 to 4 that is checked afterwards.
      channel.wait_queued(id + 1);
    }
  }
  // first's ownership ended at the closing brace above, which lets the queued threads run.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(most_inside.load(), 1);
}

}  // namespace
