// A placeholder until the voice console is built: it does nothing.
#include "speech/tovin_orna_console.h"

namespace {

class NullConsole final : public TovinORNAConsole {
 public:
  void init() override {}
  void wakeup() override {}
  void release() override {}
  void start() override {}
  void stop() override {}
};

}  // namespace

std::unique_ptr<TovinORNAConsole> create_usb_orna_console(platform::Env&, ITovinUSBApi&,
                                                          TovinORNAConsole::Callback) {
  return std::make_unique<NullConsole>();
}
