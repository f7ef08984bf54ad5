// The window and the tray's pictures in each state, rendered offscreen and
// kept as artefacts (build/artefacts/client/) for people to look at; what is
// checked is which picture and which words each state gets.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "client/gui/client_menu.h"
#include "client/gui/state_icon.h"
#include "client/gui/state_window.h"
#include "platform/env.h"

namespace {

// One row of the table: the state's name for artefacts and failure messages, the change made to a
// linked pen's state, and the icon name and summary that state must get.
struct Shown {
  const char* name;
  void (*set)(PenState&);
  const char* icon;
  const char* summary;
};

// The base every row starts from is a running service, a present dongle, and a linked pen with
// battery 80 and signal 3, so each row's set changes only what differs.
PenState linked() {
  PenState s;
  s.service = PenState::Service::kRunning;
  s.dongle = PenState::Dongle::kPresent;
  s.pen_linked = true;
  s.serial = "3A0F1C22";
  s.battery = 80;
  s.signal = 3;
  return s;
}

const Shown kStates[] = {
    {"service-restarting",
     [](PenState& s) {
       s.service = PenState::Service::kRestarting;
       s.restart_in_ms = 4000;
       s.service_note = "The service stopped unexpectedly.";
     },
     "zelpra-service-down", "Service stopped; starting it again in 4 s"},
    {"no-dongle", [](PenState& s) { s.dongle = PenState::Dongle::kNone, s.pen_linked = false, s.serial = ""; },
     "zelpra-no-dongle", "No dongle"},
    {"dongle-without-pen", [](PenState& s) { s.pen_linked = false; }, "zelpra-no-pen",
     "Dongle without pen"},
    {"pen-linked", [](PenState&) {}, "zelpra-linked", "Pen linked, battery 80 %, signal 3"},
    {"battery-low", [](PenState& s) { s.battery = 9; }, "zelpra-battery-low",
     "Pen linked, battery 9 %, signal 3"},
    {"recording",
     [](PenState& s) {
       s.recording = PenState::Recording::kRunning;
       s.talk_folder = "/home/me/Documents/Talks/2025-03-14 09.30";
       // 754000 ms is 754 s, that is 12 min 34 s, hence the summary Recording 12:34.
       s.length_ms = 754000;
       s.since_ms = 0;
       s.pointer_mode = 2;
       s.last_caption = "so the first quarter grew by ten percent";
     },
     "zelpra-recording", "Recording 12:34"},
    {"paused",
     [](PenState& s) {
       s.recording = PenState::Recording::kPaused;
       s.talk_folder = "/home/me/Documents/Talks/2025-03-14 09.30";
       // 1288000 ms is 1288 s, that is 21 min 28 s, which the summary shows as Paused at 21:28.
       s.length_ms = 1288000;
     },
     "zelpra-paused", "Paused at 21:28"},
    {"updating-firmware",
     [](PenState& s) {
       s.firmware = PenState::Firmware::kRunning;
       s.firmware_step = 1;
     },
     "zelpra-updating", "Updating firmware (step 3 of 4)"},
    {"recording-failed",
     [](PenState& s) {
       // A recording problem while the recording is idle is expected to keep a linked pen's icon
       // and summary.
       s.talk_folder = "/media/stick/Talks/2025-03-14 09.30";
       s.recording_problem =
           "The recording's file could not be made in /media/stick/Talks/2025-03-14 09.30: "
           "Permission denied.";
       s.captions_unavailable = true;
     },
     "zelpra-linked", "Pen linked, battery 80 %, signal 3"},
};

QString artefacts() {
  const QString dir = QStringLiteral(ZELPRA_ARTEFACT_DIR "/client");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

TEST(ClientScreens, EachStateHasItsPictureAndWords) {
  ClientSettings settings;
  settings.talks_root = "/tmp";
  // The client is never started here; it only feeds the menu and the window, with default
  // supervisor options and no keys or notes.
  PenClient client(platform::default_env(), ServiceSupervisor::Options{}, settings, nullptr, nullptr);
  ClientMenu menu(client);
  StateWindow window(client, menu);
  window.show();
  // The strip has one 80-pixel cell per state, and each 64-pixel icon is drawn 8 pixels in from
  // its cell's corner.
  QImage icons(80 * static_cast<int>(std::size(kStates)), 80, QImage::Format_ARGB32);
  icons.fill(Qt::white);
  QPainter painter(&icons);
  int x = 0;
  for (const Shown& shown : kStates) {
    // Each row gets a fresh linked state, so no row's changes carry into the next.
    PenState state = linked();
    shown.set(state);
    EXPECT_EQ(state_icon_name(state).toStdString(), shown.icon) << shown.name;
    EXPECT_EQ(summary_of(state, 0), shown.summary) << shown.name;
    window.show_state(state, 0);
    const QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull()) << shown.name;
    EXPECT_TRUE(picture.save(artefacts() + "/window-" + shown.name + ".png")) << shown.name;
    const QPixmap icon = state_icon(state).pixmap(64, 64);
    EXPECT_FALSE(icon.isNull()) << shown.name << ": the icon's SVG did not load";
    painter.drawPixmap(x + 8, 8, icon);
    x += 80;
  }
  // The painter must end before the image is saved, so the drawing is complete.
  painter.end();
  EXPECT_TRUE(icons.save(artefacts() + "/tray-icons.png"));
}
