#pragma once
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <memory>

// A runnable whose loop runs while `running` holds. Loop thread reads the
// flag; any thread may clear it.
class RunnableBase : public Poco::Runnable {
 public:
  RunnableBase() = default;
  ~RunnableBase() override = default;
  RunnableBase(const RunnableBase&) = delete;
  RunnableBase& operator=(const RunnableBase&) = delete;

  void run() override = 0;
  virtual void set_running(bool running) { running_ = running; }
  virtual void reset() { running_ = true; }
  bool running() const { return running_; }

 private:
  std::atomic<bool> running_{true};
};

// A thread that owns the runnable it runs and deletes it with itself.
class ThreadBase : public Poco::Thread {
 public:
  explicit ThreadBase(std::unique_ptr<RunnableBase> runnable)
      : runnable_(std::move(runnable)) {}
  void start() { Poco::Thread::start(*runnable_); }
  RunnableBase& runnable() { return *runnable_; }

 private:
  std::unique_ptr<RunnableBase> runnable_;
};
