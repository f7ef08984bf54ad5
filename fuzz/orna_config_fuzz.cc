// The voice engine's configuration: the input is orna.cfg, rewritten into
// the engine's parameters as the console does and then read by our engine
// as an agent's configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "speech/orna/agent_config.h"
#include "speech/orna_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> params = orna_parameters(config, "fuzz-app");
  if (!params) return 0;
  orna::AgentConfig agent;
  std::string error;
  orna::read_agent_config(*params, "/nonexistent/ORNA/", &agent, &error);
  return 0;
}
