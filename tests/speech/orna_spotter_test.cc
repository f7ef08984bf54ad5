// A burst of "start_orna" used to load a recogniser for each request, all
// at once on the pool's threads (the service grew to 600 MB). The engine's
// agents now take their spotter from one store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "speech/orna/sphinx_engine.h"
#include "tests/speech/orna_events.h"

namespace {

bool have_model() {
  return access("/usr/share/pocketsphinx/model/en-us/en-us/mdef", R_OK) == 0;
}

// PocketSphinx's loader, counted.
struct CountedLoads {
  std::atomic<int> loads{0};
  std::atomic<int> loading{0};
  std::atomic<int> most_at_once{0};

  SpotterStore::Load load() {
    return [this](const sphinx::SpotterSettings& settings, std::string* error) {
      ++loads;
      const int now = ++loading;
      int most = most_at_once;
      while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
      }
      auto spotter = sphinx::CommandSpotter::create(settings, error);
      --loading;
      return spotter;
    };
  }
};

}  // namespace

TEST(OrnaSpotters, ABurstOfAgentsLoadsOneAtATimeAndTheLastIsReady) {
  if (!have_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  CountedLoads counted;
  const auto engine = orna::create_sphinx_engine(counted.load());
  std::vector<std::unique_ptr<EventRecorder>> listeners;
  std::unique_ptr<orna::IORNAAgent> agent;
  // The console's way: each new agent takes the place of the one before.
  for (int i = 0; i < 40; ++i) {
    listeners.push_back(std::make_unique<EventRecorder>());
    agent = engine->createAgent("{}", *listeners.back());
    ASSERT_TRUE(agent);
  }
  EXPECT_GE(listeners.back()->wait_for("state 2"), 0) << "the last agent became ready";
  EXPECT_EQ(counted.most_at_once, 1);
  EXPECT_LE(counted.loads, 2);

  // The model is handed from agent to agent: no load for the next ones.
  const int loads = counted.loads;
  for (int i = 0; i < 3; ++i) {
    agent.reset();
    listeners.push_back(std::make_unique<EventRecorder>());
    agent = engine->createAgent("{}", *listeners.back());
    EXPECT_GE(listeners.back()->wait_for("state 2"), 0);
  }
  EXPECT_EQ(counted.loads, loads);
  agent.reset();
}

// An agent whose settings differ gets a spotter of its own; a failed load
// is an error event, not a hang.
TEST(OrnaSpotters, OtherSettingsLoadAgainAndAFailedLoadIsAnError) {
  if (!have_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  CountedLoads counted;
  const auto engine = orna::create_sphinx_engine(counted.load());
  EventRecorder first;
  auto agent = engine->createAgent("{}", first);
  ASSERT_GE(first.wait_for("state 2"), 0);
  agent.reset();
  EventRecorder second;
  agent = engine->createAgent(R"({"ivw":{"keyphrase":"okay pen"}})", second);
  ASSERT_GE(second.wait_for("state 2"), 0);
  EXPECT_EQ(counted.loads, 2);
  agent.reset();
  EventRecorder broken;
  agent = engine->createAgent(R"({"model":{"acoustic_model":"/nonexistent/hmm"}})", broken);
  ASSERT_TRUE(agent);
  EXPECT_GE(broken.wait_for("error 20001", 0, std::chrono::seconds(10)), 0);
  agent.reset();
}
