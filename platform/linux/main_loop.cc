/*
 * Runs tasks posted from any thread and calls a handler when a watched descriptor turns readable.
 * post and quit write to an eventfd so the blocking poll wakes; each pass of run rebuilds the poll
 * set, runs the posted tasks, then calls handlers and drops watchers whose descriptor hung up,
 * failed or was invalid. Watchers are added through posted tasks, so watchers_ changes on the loop
 * thread alone.
 */
#include "platform/main_loop.h"
#include "platform/linux/backends.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

class PollMainLoop final : public MainLoop {
 public:
  PollMainLoop() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PollMainLoop() override { close(wake_fd_); }

  void run() override {
    while (!quit_) {
      // Slot 0 is the wake eventfd, so handler i-1 belongs to fds[i]; a watcher added by a task in
      // this pass is polled from the next.
      std::vector<pollfd> fds;
      std::vector<std::function<void()>*> handlers;
      fds.push_back({wake_fd_, POLLIN, 0});
      for (auto& w : watchers_) {
        fds.push_back({w.first, POLLIN, 0});
        handlers.push_back(&w.second);
      }
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) {
        // Reading drains the eventfd's counter to zero, so several wakes fold into one and the
        // next poll blocks again.
        uint64_t count = 0;
        (void)!read(wake_fd_, &count, sizeof count);
      }
      run_posted();
      std::vector<int> ended;
      for (size_t i = 1; i < fds.size() && !quit_; ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) (*handlers[i - 1])();
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) ended.push_back(fds[i].fd);
      }
      // Erasing waits until every handler ran, since handlers points into watchers_; forget drops
      // only the first watcher with that descriptor.
      for (int fd : ended) forget(fd);
    }
  }

  void quit() override {
    quit_ = true;
    wake();
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(task));
    }
    wake();
  }

  void watch(int fd, std::function<void()> on_readable) override {
    // Watchers are only touched on the loop thread, so add through post.
    post([this, fd, f = std::move(on_readable)]() mutable {
      watchers_.emplace_back(fd, std::move(f));
    });
  }

 private:
  void wake() {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }

  void forget(int fd) {
    for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
      if (it->first == fd) {
        watchers_.erase(it);
        return;
      }
    }
  }

  void run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }

  const int wake_fd_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;             // guarded by mutex_
  std::vector<std::pair<int, std::function<void()>>> watchers_;  // loop thread only
};

}  // namespace

std::unique_ptr<MainLoop> create_poll_main_loop() {
  return std::make_unique<PollMainLoop>();
}

}  // namespace platform
