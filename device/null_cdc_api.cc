// Placeholder until the serial channel is built: there is never a port.
#include "device/cdc_api.h"

namespace {
class NullCdcApi final : public ITovinCDCApi {
 public:
  int close_port() override { return 0; }
};
}  // namespace

ITovinCDCApi* get_cdc_api() {
  static auto* api = new NullCdcApi;
  return api;
}
