#include "events/event_hub.h"

namespace {
// The shared default pool holds at most 16 threads; so do the raises.
constexpr int kMaxHandlerThreads = 16;
}  // namespace

EventHub::EventHub() : dispatcher_(Poco::ThreadPool::defaultPool(), kMaxHandlerThreads) {}

EventHub& event_hub() {
  // Never destroyed: pool threads may still be raising when the process ends.
  static EventHub* hub = new EventHub;
  return *hub;
}

namespace {
// Created by a static initialiser, before main runs.
[[maybe_unused]] EventHub& early_hub = event_hub();
}  // namespace
