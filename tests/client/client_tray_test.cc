// The installed program's way on a desktop with a tray: zelpra started on
// Xvfb beside a tray host (trayer, an XEmbed tray) shows its icon there;
// a right click opens the menu, whose last item quits, ending the service;
// a second start meanwhile ends at once.
// Screenshots go to build/artefacts/client/.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/client/qt_test_main.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1024, kHeight = 600;
// trayer sits at the top right corner, this wide and high.
constexpr int kTrayWidth = 200, kTrayHeight = 32;

std::string artefact(const std::string& name) {
  const std::string dir = ZELPRA_ARTEFACT_DIR "/client";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

QImage screenshot(const Xvfb& x, const std::string& path) {
  x.run({"import", "-window", "root", path});
  return QImage(QString::fromStdString(path));
}

// The middle of the icon's pixels in the tray: its blue pen.
std::optional<QPoint> icon_in_tray(const QImage& shot) {
  const QColor pen(0x2f, 0x7f, 0xd8), down(0x9a, 0xa3, 0xad);
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < kTrayHeight; ++y) {
    for (int x = kWidth - kTrayWidth; x < kWidth; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c == pen || c == down) sx += x, sy += y, ++n;
    }
  }
  if (n < 6) return std::nullopt;
  return QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

int changed_pixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

// The process ids of `pid`'s children.
std::vector<int> children_of(int pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> pids;
  for (int child; list >> child;) pids.push_back(child);
  return pids;
}

}  // namespace

TEST(ClientTray, TheIconSitsInTheTrayAndItsMenuOpensAndQuits) {
  Xvfb x(kWidth, kHeight);
  if (!x.running() || !have_program("trayer") || !have_program("xdotool") ||
      !have_program("import")) {
    GTEST_SKIP() << "Xvfb, trayer, xdotool or ImageMagick is not installed";
  }
  TempFolder home;
  const std::vector<std::string> desktop = {"DISPLAY=" + x.display(), "HOME=" + home.path(),
                                            "XDG_RUNTIME_DIR=" + home.path(),
                                            "XDG_CONFIG_HOME=" + home.path() + "/config",
                                            "XDG_DATA_HOME=" + home.path() + "/data",
                                            "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  ChildProcess tray({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                     "pixel", "--width", std::to_string(kTrayWidth), "--height",
                     std::to_string(kTrayHeight), "--transparent", "false", "--SetDockType",
                     "true"},
                    desktop);
  ChildProcess pen({bin_path("pensim"), "--socket", home.path() + "/pen.sock", "--serial",
                    "SN-TRAY", "--battery", "80", "--signal", "3"},
                   {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 20s));
  std::vector<std::string> environment = desktop;
  environment.push_back("ZELPRA_PENSIM=" + home.path() + "/pen.sock");
  environment.push_back("QT_QPA_PLATFORM=xcb");
  ChildProcess zelpra({bin_path("zelpra"), "--window"}, environment);

  // The icon shows a linked pen once the service has found it.
  std::optional<QPoint> icon;
  QImage before;
  ASSERT_TRUE(spin_until(
      [&] {
        before = screenshot(x, artefact("tray.png"));
        icon = icon_in_tray(before);
        return icon && pen.out().find("cmd 4") != std::string::npos;
      },
      30s))
      << "no icon in the tray\n"
      << zelpra.err();
  spin_for(1s);
  before = screenshot(x, artefact("tray.png"));

  x.run({"xdotool", "mousemove", std::to_string(icon->x()), std::to_string(icon->y()), "click", "3"});
  QImage menu;
  EXPECT_TRUE(spin_until(
      [&] {
        menu = screenshot(x, artefact("tray-menu.png"));
        return changed_pixels(before, menu) > 20000;
      },
      5s))
      << "the menu did not open";

  // One client per user: a second start hands over to the first and ends.
  ChildProcess second({bin_path("zelpra")}, environment);
  EXPECT_EQ(second.wait(10s), 0) << second.err();
  const std::vector<int> service = children_of(zelpra.pid());
  ASSERT_EQ(service.size(), 1u) << "the client runs its service";
  // Up from the top of the menu is its last item, Quit.
  x.run({"xdotool", "key", "Up", "Return"});
  EXPECT_EQ(zelpra.wait(20s), 0) << zelpra.err();
  EXPECT_NE(kill(service[0], 0), 0) << "the service ended with the client";
}
