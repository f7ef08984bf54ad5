#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/linux/backends.h"
#include "tests/support/temp_folder.h"

namespace {

// The actions of the stop signals as a test wants them, put back after.
class SignalActions {
 public:
  SignalActions(void (*action)(int), void (*hangup_action)(int)) {
    previous_[0] = signal(SIGTERM, action);
    previous_[1] = signal(SIGINT, action);
    previous_[2] = signal(SIGHUP, hangup_action);
  }
  ~SignalActions() {
    signal(SIGTERM, previous_[0]);
    signal(SIGINT, previous_[1]);
    signal(SIGHUP, previous_[2]);
  }

 private:
  void (*previous_[3])(int);
};

// The next signal on `signals`, 0 when none comes within `ms`.
int next_signal(platform::StopSignals& signals, int ms) {
  pollfd fd{signals.fd(), POLLIN, 0};
  if (poll(&fd, 1, ms) != 1) return 0;
  return signals.take();
}

TEST(StopSignals, ReachTheMainLoopWhicheverThreadTheyAreSentTo) {
  const SignalActions defaults(SIG_DFL, SIG_DFL);
  const auto signals = platform::create_signalfd_stop_signals();
  ASSERT_TRUE(signals);

  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    ASSERT_EQ(kill(getpid(), signal_number), 0);
    EXPECT_EQ(next_signal(*signals, 5000), signal_number);
    EXPECT_EQ(signals->take(), 0) << "once";
  }

  // A thread started later has them blocked too.
  std::thread([] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_TRUE(sigismember(&mask, SIGTERM) && sigismember(&mask, SIGINT) &&
                sigismember(&mask, SIGHUP));
  }).join();

  // A thread that opens them again, as some libraries' threads do.
  std::thread([] {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    pthread_kill(pthread_self(), SIGINT);
  }).join();
  EXPECT_EQ(next_signal(*signals, 5000), SIGINT);
}

TEST(StopSignals, OneStartedIgnoredStaysIgnored) {
  const SignalActions hangup_ignored(SIG_DFL, SIG_IGN);
  const auto signals = platform::create_signalfd_stop_signals();
  ASSERT_TRUE(signals);
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  EXPECT_EQ(next_signal(*signals, 100), 0);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(next_signal(*signals, 5000), SIGTERM);
}

// A program inheriting the blocked signals could not be stopped itself.
TEST(StopSignals, ProgramsStartedMeanwhileCanBeStopped) {
  const SignalActions defaults(SIG_DFL, SIG_DFL);
  const auto signals = platform::create_signalfd_stop_signals();
  ASSERT_TRUE(signals);
  TempFolder folder;
  const std::string survived = folder.path() + "/survived";
  ASSERT_EQ(platform::run_command("sh -c \"kill -TERM $$; touch " + survived + "\"", true), 0);
  EXPECT_FALSE(file_exists(survived));
}

}  // namespace
