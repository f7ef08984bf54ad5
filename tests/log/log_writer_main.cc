// Writes numbered lines to a shared log, for tests that run several writers
// at once. Usage: log_writer FILE TAG COUNT
#include <cstdlib>
#include <string>

#include "log/log_impl.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Log_Cfg_T cfg(argv[1], "Shared Log");
  cfg.level = -1;
  Log_Impl_T logger;
  if (logger.open(cfg) != 0) return 1;
  const std::string padding(200, 'x');
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    logger.log_msg(8, std::string(argv[2]) + "-" + std::to_string(i) + " " + padding);
  }
  logger.close();
  return 0;
}
