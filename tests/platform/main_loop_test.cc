/*
 * The poll main loop must run tasks posted from another thread, and its descriptor watchers, on
 * the thread that called run(). The posted task writes a byte into the pipe, and the watcher reads
 * it and quits the loop, so seen becomes "pw".
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/linux/backends.h"

TEST(MainLoop, RunsPostedTasksAndWatchersOnTheLoopThread) {
  auto loop = platform::create_poll_main_loop();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::thread::id watcher_thread, task_thread;
  std::string seen;

  loop->watch(pipe_fds[0], [&] {
    char c = 0;
    ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    watcher_thread = std::this_thread::get_id();
    seen += c;
    loop->quit();
  });
  std::thread other([&] {
    loop->post([&] {
      task_thread = std::this_thread::get_id();
      seen += "p";
      ASSERT_EQ(write(pipe_fds[1], "w", 1), 1);
    });
  });
  loop->run();
  other.join();

  EXPECT_EQ(seen, "pw");
  EXPECT_EQ(task_thread, loop_thread);
  EXPECT_EQ(watcher_thread, loop_thread);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}
