#include "events/event_hub.h"

namespace {
// The shared default pool holds at most 16 threads; so do the raises.
constexpr int kMaxHandlerThreads = 16;
}  // namespace

EventHub::EventHub() : dispatcher_(Poco::ThreadPool::defaultPool(), kMaxHandlerThreads) {}

// The in-order lane goes before the dispatcher that runs its drain, so the
// dispatcher must be idle first.
EventHub::~EventHub() { dispatcher_.wait_idle(); }

EventHub& event_hub() {
  // Never destroyed: pool threads may still be raising when the process ends.
  static EventHub* hub = new EventHub;
  return *hub;
}

namespace {
// Created by a static initialiser, before main runs.
[[maybe_unused]] EventHub& early_hub = event_hub();
}  // namespace
