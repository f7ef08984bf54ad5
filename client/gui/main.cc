// zelpra: the presenter pen's desktop client. It starts and supervises the
// tursep2 service, shows the pen in the tray, records talks on the pen's
// record key and acts on voice commands.
#include <QApplication>
#include <iostream>

#include "client/gui/client_app.h"
#include "client/gui/single_instance.h"
#include "client/gui/state_icon.h"
#include "util/command_line.h"

namespace {

const char* const kUsage =
    "usage: zelpra [--window]\n"
    "       zelpra -h | --help | --version\n"
    "\n"
    "The presenter pen's desktop client. Plug in the dongle, start zelpra and\n"
    "press the pen's record key: each talk is recorded into a new folder in\n"
    "~/Documents/Talks. zelpra starts and supervises the tursep2 service, shows\n"
    "the pen in the tray (battery, signal, recording) and acts on the pen's keys\n"
    "and voice commands. Only one runs per user: a second start shows the\n"
    "first one's window.\n"
    "  --window  show the window at start, not only the tray icon\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = answer_help_or_version(argc, argv, "zelpra", kUsage)) return *answered;
  const bool show_window = argc == 2 && std::string(argv[1]) == "--window";
  if (argc > 2 || (argc == 2 && !show_window)) {
    std::cerr << kUsage;
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zelpra"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zelpra"));
  QApplication::setDesktopFileName(QStringLiteral("zelpra"));
  QApplication::setWindowIcon(application_icon());
  // The tray icon keeps the program when its last window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  SingleInstance instance;
  if (!instance.claim()) return 0;
  ClientApp client;
  QObject::connect(&instance, &SingleInstance::raise_requested, &client, &ClientApp::present_window);
  std::string error;
  if (!client.start(show_window, &error)) {
    std::cerr << "zelpra: " << error << "\n";
    return 1;
  }
  return app.exec();
}
