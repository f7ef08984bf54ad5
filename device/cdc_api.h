#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The CDC serial channel to the dongle: finds and opens its serial port and
// gives one exchange at a time the whole port, first come first served.
//
// Every method is safe from any thread and throws nothing: serial-layer
// failures are printed on standard error and reported as -1.

// One party waiting for the port. The channel signals `granted` under
// `mutex`; the party waits on `ready` with that predicate, so a spurious
// wake-up never makes two owners.
struct CdcWaiter {
  std::mutex mutex;
  std::condition_variable ready;
  bool granted = false;  // guarded by mutex
};

class ITovinCDCApi {
 public:
  enum class Enqueued { kOwner, kMustWait, kBusy };

  virtual ~ITovinCDCApi() = default;

  // Appends `waiter`: kOwner when the queue was empty (the port is the
  // caller's at once), kMustWait when the caller must wait for `granted`,
  // kBusy when the queue stayed locked (the caller neither owns the port nor
  // may wait: the exchange fails).
  virtual Enqueued enqueue_waiter(CdcWaiter* waiter) = 0;
  // Removes the front waiter (the caller) and grants the port to the next.
  virtual void release_owner() = 0;
  // 0 when the dongle's port is open (opened now if need be), -1 when there
  // is none ("cannot find devices").
  virtual int open_port() = 0;
  // Up to `count` bytes; fewer (maybe 0) after the 1 s time-out; -1 when the
  // port is closed or fails.
  virtual int read(uint8_t* buffer, size_t count) = 0;
  // The bytes written within 1 s; -1 when the port is closed or fails.
  virtual int write(const uint8_t* data, size_t count) = 0;
  // Closes and forgets the port when one is held. Returns 0.
  virtual int close_port() = 0;
  // The next frame sequence number: 1, 2, ... 255, 0, 1, ...
  virtual uint8_t next_sequence() = 0;
  // The clock the device's answers are timed on, in milliseconds (it wraps
  // after 49 days).
  virtual uint32_t now_ms() = 0;

 protected:
  ITovinCDCApi() = default;
};

// The acquire step of an exchange: owns the port from construction (once
// owned() is true) until destruction.
class CdcPortOwnership {
 public:
  explicit CdcPortOwnership(ITovinCDCApi* api);
  ~CdcPortOwnership();
  CdcPortOwnership(const CdcPortOwnership&) = delete;
  CdcPortOwnership& operator=(const CdcPortOwnership&) = delete;
  bool owned() const { return owned_; }

 private:
  ITovinCDCApi* api_;
  CdcWaiter waiter_;  // in the channel's queue until released
  bool owned_ = false;
};
