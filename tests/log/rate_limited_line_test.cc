// Lines a peer can cause: a burst per window, and a count of the rest.
#include "log/rate_limited_line.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log/log_sink.h"

using namespace std::chrono_literals;

namespace {

// A fake clock returning `now`, which tests move by hand, and an emitter that collects lines. Both
// lambdas capture this, so a Written must outlive its limiter.
struct Written {
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point now{};

  RateLimitedLine::Clock clock() {
    return [this] { return now; };
  }
  RateLimitedLine::Emit emit() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

}  // namespace

// The burst is three per 10 s. Frames 0 to 2 are written, and the other 97 are counted without
// their text lambda ever running. At 9 s the window still holds, making 98. At 10 s a new window
// starts, and its first line reports the 98. Of the five final writes, the first uses the third
// slot. The limiter's destruction at the block's end reports the other four.
TEST(RateLimitedLine, WritesABurstPerWindowAndCountsTheRestInTheNextLine) {
  Written written;
  {
    RateLimitedLine line(kLogInfo, 3, 10s, written.clock(), written.emit());
    int made = 0;
    for (int i = 0; i < 100; ++i) {
      line.write([&] {
        ++made;
        return "frame " + std::to_string(i);
      });
    }
    EXPECT_EQ(made, 3) << "a line left out is not even made";
    EXPECT_EQ(line.left_out(), 97u);
    written.now += 9s;
    line.write([] { return "still held"; });
    written.now += 1s;  // a new window
    line.write([] { return "next window"; });
    line.write([] { return "and another"; });
    for (int i = 0; i < 5; ++i) line.write([] { return "left out at the end"; });
  }
  const std::vector<std::string> expected = {
      "frame 0", "frame 1", "frame 2",
      "next window (98 similar lines before it were not logged)",
      "and another",
      "left out at the end",
      "4 similar lines were not logged",
  };
  EXPECT_EQ(written.lines, expected);
}

TEST(RateLimitedLine, NothingLeftOutWritesNothingAtTheEnd) {
  Written written;
  { RateLimitedLine line(kLogInfo, 3, 10s, written.clock(), written.emit()); }
  EXPECT_TRUE(written.lines.empty());
}

// Session threads of several servers write through one limiter.
TEST(RateLimitedLine, ManyThreadsShareOneBurst) {
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    RateLimitedLine line(kLogInfo, 10, 1h, std::chrono::steady_clock::now,
                         [&](const std::string& text) {
                           std::lock_guard<std::mutex> lock(mutex);
                           lines.push_back(text);
                         });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) line.write([] { return "FRAME_OP_TEXT"; });
      });
    }
    for (auto& thread : threads) thread.join();
  }
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back(), "3990 similar lines were not logged");
}

// The environment's 32-bit millisecond clock wraps after 49 days: a limiter
// whose window began just before the wrap must not hold lines back for ever.
TEST(RateLimitedLine, AClockThatGoesBackOpensANewWindow) {
  // Starting an hour past the clock's zero lets the step back land on zero, not below it.
  Written written;
  written.now += 1h;
  RateLimitedLine line(kLogInfo, 1, 10s, written.clock(), written.emit());
  line.write([] { return "before the wrap"; });
  line.write([] { return "held"; });
  // Time now lies before the window's start. The limiter treats this as a new window, so the next
  // line is written and reports the one held line.
  written.now -= 1h;
  line.write([] { return "after the wrap"; });
  const std::vector<std::string> expected = {
      "before the wrap", "after the wrap (1 similar lines before it were not logged)"};
  EXPECT_EQ(written.lines, expected);
}
