#include "service/logging_setup.h"

#include "log/log_cfg.h"
#include "log/log_instance.h"
#include "log/log_sink_slots.h"
#include "platform/process.h"

void set_up_logging(const std::string& log_file) {
  const Log_Cfg_T main_cfg(log_file, "Ostrivo Logging File!");
  Log_Cfg_T cfg("quor.log", "Running Information");
  cfg.merge(main_cfg);
  // The file tells the user's story, which is written at the information
  // level; the profile may still lower the mask (or raise it).
  cfg.level = kServiceLogLevels;
  cfg.console_level = kServiceLogLevels;
  cfg.load("", kLogProfileName);
  log_instance_open(cfg);
  // The service ends through terminate_process, which runs no destructors;
  // the closing banner has to be written on the way out.
  platform::add_exit_hook([] { log_instance()->close(); });
  install_log_sink(*log_instance());
}
