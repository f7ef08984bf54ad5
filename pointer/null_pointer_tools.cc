// Placeholder until the pointer modes are built: the pen drives nothing.
#include "pointer/pointer_tools.h"

namespace {
class NullPointerTools final : public PointerTools {
 public:
  void start() override {}
  void set_flag(uint32_t, uint32_t) override {}
  void query_device_mode() override {}
};
}  // namespace

std::unique_ptr<PointerTools> create_pointer_tools(platform::Env&, ITovinUSBApi&, EventHub&) {
  return std::make_unique<NullPointerTools>();
}
