/*
 * Hands loaded spotters to tickets. order registers a ticket and serves it at once from the single
 * kept spotter when the settings match; otherwise it becomes the one waiting order for the store's
 * thread. collect blocks until the ticket's outcome is in served_. Spotters that are given back,
 * withdrawn or loaded for a dead order become the kept one, and the one kept before is destroyed
 * outside the lock.
 */
#include "speech/orna/spotter_store.h"

#include <tuple>

namespace {

bool same_settings(const sphinx::SpotterSettings& a, const sphinx::SpotterSettings& b) {
  auto fields = [](const sphinx::SpotterSettings& s) {
    return std::tie(s.acoustic_model, s.dictionary, s.keyphrase, s.keyword_file,
                    s.keyphrase_threshold, s.phone_loop_probability, s.grammar_jsgf,
                    s.vad_threshold);
  };
  // Exact equality of the eight listed fields, thresholds included, decides whether a kept spotter
  // can be reused.
  return fields(a) == fields(b);
}

}  // namespace

SpotterStore::SpotterStore(Load load) : load_(std::move(load)), thread_([this] { run(); }) {}

SpotterStore::~SpotterStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  // run checks ending_ before waiting_, so a waiting order is not loaded; a load already underway
  // is waited for.
  thread_.join();
}

SpotterStore::Ticket SpotterStore::order(const sphinx::SpotterSettings& settings) {
  Ticket ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = next_ticket_++;
    open_[ticket] = OpenOrder{settings, false};
    Order order{ticket, settings};
    if (!serve_from_kept(order)) {
      // The replaced order is refused now, which wakes its collect.
      if (waiting_) served_[waiting_->ticket] = Outcome{nullptr, "replaced by a later request"};
      waiting_ = std::move(order);
    }
  }
  changed_.notify_all();
  return ticket;
}

std::unique_ptr<sphinx::CommandSpotter> SpotterStore::collect(Ticket ticket, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Also returns when the ticket is not open, that is, unknown or already collected.
  changed_.wait(lock, [&] { return served_.count(ticket) != 0 || open_.count(ticket) == 0; });
  open_.erase(ticket);
  const auto found = served_.find(ticket);
  if (found == served_.end()) {
    *error = "no such order";
    return nullptr;
  }
  Outcome outcome = std::move(found->second);
  served_.erase(found);
  *error = outcome.error;
  return std::move(outcome.spotter);
}

void SpotterStore::withdraw(Ticket ticket) {
  std::unique_ptr<sphinx::CommandSpotter> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(ticket);
    if (found == open_.end() || found->second.withdrawn) return;
    found->second.withdrawn = true;
    if (waiting_ && waiting_->ticket == ticket) waiting_.reset();
    // A served spotter not yet collected goes to kept; the entry, created when missing, gets the
    // error "withdrawn", so collect returns null.
    Outcome& outcome = served_[ticket];
    if (outcome.spotter) dropped = keep(found->second.settings, std::move(outcome.spotter));
    outcome.error = "withdrawn";
  }
  changed_.notify_all();
}

void SpotterStore::give_back(const sphinx::SpotterSettings& settings,
                             std::unique_ptr<sphinx::CommandSpotter> spotter) {
  if (!spotter) return;
  std::unique_ptr<sphinx::CommandSpotter> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = keep(settings, std::move(spotter));
    // A waiting order with the same settings is served from the spotter just given back, so the
    // store's thread never loads for it.
    if (waiting_ && serve_from_kept(*waiting_)) waiting_.reset();
  }
  changed_.notify_all();
}

bool SpotterStore::serve_from_kept(const Order& order) {
  if (!kept_ || !same_settings(kept_->settings, order.settings)) return false;
  served_[order.ticket] = Outcome{std::move(kept_->spotter), {}};
  kept_.reset();
  return true;
}

std::unique_ptr<sphinx::CommandSpotter> SpotterStore::keep(
    const sphinx::SpotterSettings& settings, std::unique_ptr<sphinx::CommandSpotter> spotter) {
  std::unique_ptr<sphinx::CommandSpotter> before;
  if (kept_) before = std::move(kept_->spotter);
  kept_ = Kept{settings, std::move(spotter)};
  return before;
}

void SpotterStore::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || waiting_; });
    if (ending_) return;
    // Taking the order out of waiting_ before the load means a later order waits behind it instead
    // of replacing it.
    const Order order = std::move(*waiting_);
    waiting_.reset();
    lock.unlock();
    Outcome outcome;
    // The load runs without the lock, so order, collect and withdraw are not held up by it.
    outcome.spotter = load_(order.settings, &outcome.error);
    std::unique_ptr<sphinx::CommandSpotter> dropped;
    lock.lock();
    const auto found = open_.find(order.ticket);
    if (found == open_.end() || found->second.withdrawn) {
      // Withdrawn or replaced meanwhile: kept for the next order.
      if (outcome.spotter) dropped = keep(order.settings, std::move(outcome.spotter));
      if (waiting_ && serve_from_kept(*waiting_)) waiting_.reset();
    } else {
      served_[order.ticket] = std::move(outcome);
    }
    changed_.notify_all();
    lock.unlock();
    // The spotter that was kept before is destroyed with the lock released.
    dropped.reset();
    lock.lock();
  }
}
