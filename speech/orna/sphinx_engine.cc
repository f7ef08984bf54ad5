#include "speech/orna/sphinx_engine.h"

#include <mutex>
#include <string>

#include "log/log_line.h"
#include "speech/orna/sphinx_agent.h"

namespace orna {

namespace {

class SphinxEngine final : public Engine, public ORNASetting {
 public:
  explicit SphinxEngine(SpotterStore::Load load) : spotters_(std::move(load)) {}

  ORNASetting& setting() override { return *this; }

  int setORNADir(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    return 0;
  }

  // PocketSphinx's own progress is silenced; what the agents have to say
  // reaches the console as events, so there is no log of the engine's own.
  int initLogger(const std::string&) override { return 0; }

  std::unique_ptr<IORNAAgent> createAgent(const std::string& params,
                                          ORNAListener& listener) override {
    AgentConfig config;
    std::string error;
    if (!read_agent_config(params, folder(), &config, &error)) {
      LogLine(kLogError) << "voice engine: " << error;
      return nullptr;
    }
    return std::make_unique<SphinxAgent>(std::move(config), listener, spotters_);
  }

 private:
  std::string folder() {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
  }

  std::mutex mutex_;
  std::string folder_;  // guarded by mutex_
  SpotterStore spotters_;
};

}  // namespace

Engine& sphinx_engine() {
  static SphinxEngine* const engine = new SphinxEngine(&sphinx::CommandSpotter::create);
  return *engine;
}

std::unique_ptr<Engine> create_sphinx_engine(SpotterStore::Load load) {
  return std::make_unique<SphinxEngine>(std::move(load));
}

}  // namespace orna
