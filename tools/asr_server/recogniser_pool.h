#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/sphinx/sphinx_recogniser.h"

// The recognisers of the server's sessions. Loading a model takes a good
// part of a second, so a recogniser that a session has finished with waits
// for the next session; at most `capacity` wait. Safe from any thread.
class RecogniserPool {
 public:
  RecogniserPool(sphinx::SphinxModel model, size_t capacity);

  // A recogniser whose stream starts at 0: a waiting one, or one loaded
  // now; null, with the reason in `error`, when the model cannot be loaded.
  std::unique_ptr<sphinx::SphinxRecogniser> take(std::string* error);
  // Takes back a recogniser whose stream its session has finished.
  void give_back(std::unique_ptr<sphinx::SphinxRecogniser> recogniser);

 private:
  const sphinx::SphinxModel model_;
  const size_t capacity_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<sphinx::SphinxRecogniser>> idle_;
};
