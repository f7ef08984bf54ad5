#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "speech/sphinx/command_spotter.h"

// The engine's loaded spotters. Loading PocketSphinx's model takes most of
// a second and some 40 MB, and the library offers no way for two decoders
// to share one loaded model: so a spotter an agent has finished with is
// kept, and handed to the next agent that asks for the same settings
// instead of loading the model again. A thread of the store's own loads
// what cannot be handed on, one load at a time; while it loads, a new
// order replaces the one waiting (which is then refused), so a burst of
// orders costs at most two loads. An agent being destroyed withdraws its
// order and never waits for a load.
//
// Thread rules: every method from any thread; the store outlives the
// orders placed with it.
class SpotterStore {
 public:
  using Load = std::function<std::unique_ptr<sphinx::CommandSpotter>(
      const sphinx::SpotterSettings& settings, std::string* error)>;
  using Ticket = uint64_t;

  explicit SpotterStore(Load load = &sphinx::CommandSpotter::create);
  ~SpotterStore();
  SpotterStore(const SpotterStore&) = delete;
  SpotterStore& operator=(const SpotterStore&) = delete;

  // Orders a spotter on `settings`; never blocks on a load.
  Ticket order(const sphinx::SpotterSettings& settings);
  // The spotter ordered with `ticket`, once it is there; null, with the
  // reason in `error`, when it could not be loaded, a later order replaced
  // this one, or it was withdrawn. Once per ticket.
  std::unique_ptr<sphinx::CommandSpotter> collect(Ticket ticket, std::string* error);
  // Gives up the order: a collect waiting on it returns at once, and what
  // is loaded for it is kept for the next order.
  void withdraw(Ticket ticket);
  // Takes back a spotter on `settings` an agent has finished with.
  void give_back(const sphinx::SpotterSettings& settings,
                 std::unique_ptr<sphinx::CommandSpotter> spotter);

 private:
  struct Outcome {
    std::unique_ptr<sphinx::CommandSpotter> spotter;
    std::string error;
  };
  struct Order {
    Ticket ticket;
    sphinx::SpotterSettings settings;
  };
  struct Kept {
    sphinx::SpotterSettings settings;
    std::unique_ptr<sphinx::CommandSpotter> spotter;
  };

  void run();
  // With mutex_ held: hands `ticket` the kept spotter if it suits.
  bool serve_from_kept(const Order& order);
  // With mutex_ held: keeps `spotter`; the one kept before is returned
  // (to be destroyed outside the lock).
  std::unique_ptr<sphinx::CommandSpotter> keep(const sphinx::SpotterSettings& settings,
                                               std::unique_ptr<sphinx::CommandSpotter> spotter);

  const Load load_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Ticket next_ticket_ = 1;                 // guarded by mutex_
  struct OpenOrder {
    sphinx::SpotterSettings settings;
    bool withdrawn = false;
  };
  std::map<Ticket, OpenOrder> open_;       // ordered, not yet collected; guarded
  std::map<Ticket, Outcome> served_;       // guarded by mutex_
  std::optional<Order> waiting_;           // guarded by mutex_
  std::optional<Kept> kept_;               // guarded by mutex_
  bool ending_ = false;                    // guarded by mutex_
  std::thread thread_;                     // last: starts once the rest is made
};
