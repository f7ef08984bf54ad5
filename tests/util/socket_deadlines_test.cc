#include "util/socket_deadlines.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A connected pair of stream sockets; the test reads on the first.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  // Blocks in recv on the first socket; how long it took to return.
  std::future<Clock::duration> read_in_background() {
    return std::async(std::launch::async, [this] {
      const auto started = Clock::now();
      char byte;
      (void)recv(fds[0], &byte, 1, 0);
      return Clock::now() - started;
    });
  }
  int fds[2] = {-1, -1};
};

}  // namespace

// A peer that trickles a byte now and then keeps every read short; only a
// deadline for the whole ends it.
TEST(SocketDeadlines, ADeadlineEndsAReadThatNoTimeOutWould) {
  SocketDeadlines deadlines;
  SocketPair pair;
  const auto token = deadlines.watch(pair.fds[0], Clock::now() + 200ms);
  auto blocked = pair.read_in_background();
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready) << "the read never ended";
  EXPECT_GE(blocked.get(), 150ms);
  EXPECT_TRUE(deadlines.unwatch(token));
}

TEST(SocketDeadlines, MovedDeadlinesCutsAndUnwatchedSockets) {
  SocketDeadlines deadlines;
  SocketPair moved;
  SocketPair cut;
  SocketPair unwatched;
  const auto moved_token = deadlines.watch(moved.fds[0], Clock::now() + 100ms);
  deadlines.move(moved_token, Clock::now() + 600ms);
  const auto cut_token = deadlines.watch(cut.fds[0], Clock::now() + 1h);
  const auto unwatched_token = deadlines.watch(unwatched.fds[0], Clock::now() + 100ms);
  EXPECT_FALSE(deadlines.unwatch(unwatched_token));

  auto moved_read = moved.read_in_background();
  auto cut_read = cut.read_in_background();
  auto unwatched_read = unwatched.read_in_background();
  deadlines.cut(cut_token);
  ASSERT_EQ(cut_read.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(moved_read.wait_for(5s), std::future_status::ready);
  EXPECT_GE(moved_read.get(), 450ms) << "the later deadline holds";
  EXPECT_EQ(unwatched_read.wait_for(800ms), std::future_status::timeout)
      << "an unwatched socket is left alone";
  (void)!write(unwatched.fds[1], "x", 1);
  EXPECT_TRUE(deadlines.unwatch(moved_token));
  EXPECT_TRUE(deadlines.unwatch(cut_token));
}
