#pragma once
#include <memory>

#include "speech/orna/orna.h"
#include "speech/orna/spotter_store.h"

// Our engine, on PocketSphinx and Debian's US-English model: each agent
// (sphinx_agent.h) spots a wake-up keyphrase and hears one command at a
// time against the grammar its parameters give (agent_config.h). Agents
// whose parameters are refused are not made; the reason goes to the log.
// The engine's agents take their spotters from one SpotterStore: the model
// is loaded once and handed from agent to agent, one load at a time.
namespace orna {

// The process's engine: created on first use, never destroyed.
Engine& sphinx_engine();
// A separate engine with settings of its own (tests, benchmarks), loading
// its spotters with `load`.
std::unique_ptr<Engine> create_sphinx_engine(
    SpotterStore::Load load = &sphinx::CommandSpotter::create);

}  // namespace orna
