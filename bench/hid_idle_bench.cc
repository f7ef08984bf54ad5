// The HID connection with the dongle plugged and nothing to report: what it
// costs to wait. "cpu_percent" is the process's CPU time per second of wall
// time, in percent of one core (the service idle with the dongle plugged
// must stay under 0.3 %); "wakeups_per_second" counts the times its threads
// went to sleep by themselves.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device/usb_api.h"
#include "platform/env.h"

namespace {

// A dongle that opens and never says anything: a read waits out its time.
class SilentDongle final : public platform::HidBackend {
 public:
  int init() override { return 0; }
  std::vector<platform::HidDeviceInfo> enumerate(uint16_t vendor, uint16_t product) override {
    platform::HidDeviceInfo info;
    info.path = "silent";
    info.vendor_id = vendor;
    info.product_id = product;
    info.usage_page = 0xFF00;
    return {info};
  }
  std::unique_ptr<platform::HidDevice> open(const std::string&) override {
    return std::make_unique<Device>();
  }

 private:
  class Device final : public platform::HidDevice {
   public:
    int read(uint8_t*, size_t, int timeout_ms) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      return 0;
    }
    int write(const uint8_t*, size_t length) override { return static_cast<int>(length); }
  };
};

class SilentDongleEnv final : public platform::EnvWrapper {
 public:
  SilentDongleEnv() : EnvWrapper(platform::default_env()) {}
  platform::HidBackend& hid() override { return dongle_; }

 private:
  SilentDongle dongle_;
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long sleeps() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key, 0) == 0) total += std::stol(line.substr(key.size()));
    }
  }
  return total;
}

void BM_IdleConnectionWithTheDonglePlugged(benchmark::State& state) {
  SilentDongleEnv env;
  UsbApiSettings settings;
  settings.initial_wait = std::chrono::milliseconds(1);
  usb_api api(env, settings);
  api.start_threads();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // open and settle
  double cpu = 0, wall = 0;
  long wakeups = 0;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const long sleeps_before = sleeps();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The benchmark's own thread sleeps once per second.
    wakeups += sleeps() - sleeps_before - 1;
    cpu += cpu_seconds() - cpu_before;
  }
  state.counters["cpu_percent"] = 100 * cpu / wall;
  state.counters["wakeups_per_second"] = wakeups / wall;
}
BENCHMARK(BM_IdleConnectionWithTheDonglePlugged)->Iterations(10)->Unit(benchmark::kSecond);

}  // namespace
