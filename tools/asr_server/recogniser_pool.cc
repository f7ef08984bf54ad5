/*
 * Lends recognisers to sessions from a mutex-guarded stack of idle ones, loading a new one only
 * when none waits. The load runs outside the lock, so a slow load does not hold up other sessions
 * taking or returning a recogniser. Returns beyond capacity are destroyed.
 */
#include "tools/asr_server/recogniser_pool.h"

RecogniserPool::RecogniserPool(sphinx::SphinxModel model, size_t capacity)
    : model_(std::move(model)), capacity_(capacity) {}

std::unique_ptr<sphinx::SphinxRecogniser> RecogniserPool::take(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      auto recogniser = std::move(idle_.back());
      idle_.pop_back();
      return recogniser;
    }
  }
  return sphinx::SphinxRecogniser::create(model_, error);
}

void RecogniserPool::give_back(std::unique_ptr<sphinx::SphinxRecogniser> recogniser) {
  if (!recogniser) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.size() < capacity_) idle_.push_back(std::move(recogniser));
}
