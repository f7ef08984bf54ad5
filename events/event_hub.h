#pragma once
#include <Poco/BasicEvent.h>

#include <cstddef>
#include <memory>

#include "events/async_dispatcher.h"
#include "events/event_args.h"
#include "events/task_lane.h"

// A set of typed events through which every source reaches the main
// controller; the process has one (event_hub()), a test may make its own. Subscribing, unsubscribing and raising are safe from
// any thread: each event guards its delegate list with its own fast mutex,
// which is not held while a delegate runs.
class EventHub {
 public:
  Poco::BasicEvent<UDPEventArgs> udp_event;
  Poco::BasicEvent<HttpEventArgs> http_event;
  Poco::BasicEvent<HIDEventArgs> hid_event;
  Poco::BasicEvent<OTAEventArgs> ota_event;
  Poco::BasicEvent<HotkeyEventArgs> hotkey_event;
  Poco::BasicEvent<RtasrEventArgs> rtasr_event;
  Poco::BasicEvent<MouseEventArgs> mouse_event;

  // Runs every delegate on the calling thread before returning.
  template <class Args>
  static void raise(Poco::BasicEvent<Args>& event, Args& args) {
    event.notify(nullptr, args);
  }

  // Copies `args` and runs the delegates on a thread of the shared default
  // pool, through `lane` (see TaskLane); returns at once. False when the
  // lane was full and dropped its oldest waiting raise to take this one.
  template <class Args>
  static bool raise_async_on(TaskLane& lane, Poco::BasicEvent<Args>& event, const Args& args) {
    return lane.submit([&event, copy = args]() mutable { event.notify(nullptr, copy); });
  }

  // Like raise_async_on, through the hub's own lane of one: the raises made
  // this way run one after another in the order they were made. For device
  // events, whose order matters.
  template <class Args>
  void raise_async_in_order(Poco::BasicEvent<Args>& event, const Args& args) {
    raise_async_on(in_order_, event, args);
  }

  // A lane on the hub's threads for raise_async_on; it must be destroyed
  // before the hub.
  std::unique_ptr<TaskLane> make_lane(int parallel, size_t capacity) {
    return std::make_unique<TaskLane>(dispatcher_, parallel, capacity);
  }

  // Blocks until every asynchronous raise made so far (and any made by
  // them) has run its delegates. Not from a delegate.
  void wait_idle() { dispatcher_.wait_idle(); }

  EventHub();
  // Waits for the raises in flight (a test's own hub; the process's hub is
  // never destroyed).
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

 private:
  AsyncDispatcher dispatcher_;
  TaskLane in_order_{dispatcher_, 1};
};

// The hub, created before main and never destroyed.
EventHub& event_hub();
