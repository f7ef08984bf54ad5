#include "tests/kernel/dongle_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kDongleHidId[] = "000028E9:0000038C";
constexpr char kDongleVendor[] = "28e9";

std::vector<fs::path> sorted_entries(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A report descriptor that opens with a long usage page item (0x06) whose
// high byte is 0xFF names a vendor-defined page.
bool vendor_descriptor(const std::string& descriptor) {
  return descriptor.size() >= 3 && uint8_t(descriptor[0]) == 0x06 && uint8_t(descriptor[2]) == 0xFF;
}

}  // namespace

std::vector<HidrawNode> dongle_hidraw_nodes() {
  std::vector<HidrawNode> nodes;
  for (const fs::path& entry : sorted_entries("/sys/class/hidraw", "hidraw")) {
    if (read_file(entry / "device/uevent").find(kDongleHidId) == std::string::npos) continue;
    nodes.push_back({"/dev/" + entry.filename().string(),
                     vendor_descriptor(read_file(entry / "device/report_descriptor"))});
  }
  return nodes;
}

std::string dongle_tty_node() {
  for (const fs::path& entry : sorted_entries("/sys/class/tty", "ttyACM")) {
    // device: the USB interface; its parent: the USB device.
    std::error_code error;
    const fs::path interface = fs::canonical(entry / "device", error);
    if (!error && read_file(interface.parent_path() / "idVendor").rfind(kDongleVendor, 0) == 0) {
      return "/dev/" + entry.filename().string();
    }
  }
  return "";
}

unsigned tty_speed(const std::string& node) {
  // Settings belong to the tty, not to one descriptor: a second opener sees
  // them. Root passes the service's exclusive hold (TIOCEXCL); nothing is
  // read, so the service's data stays its own.
  const int fd = ::open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  termios settings{};
  const bool ok = tcgetattr(fd, &settings) == 0;
  ::close(fd);
  return ok ? cfgetospeed(&settings) : 0;
}

std::vector<std::string> open_device_nodes(int pid) {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target.string().rfind("/dev/", 0) == 0) nodes.push_back(target.string());
  }
  return nodes;
}

std::vector<std::string> udev_tags(const std::string& node) {
  struct stat st{};
  if (stat(node.c_str(), &st) != 0) return {};
  // udev's database entry of a character device: "c<major>:<minor>", with
  // a "G:<tag>" line per tag.
  const std::string entry = "/run/udev/data/c" + std::to_string(major(st.st_rdev)) + ":" +
                            std::to_string(minor(st.st_rdev));
  std::vector<std::string> tags;
  std::istringstream lines(read_file(entry));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("G:", 0) == 0) tags.push_back(line.substr(2));
  }
  return tags;
}
