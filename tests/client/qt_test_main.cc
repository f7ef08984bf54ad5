// The client tests' main: a Qt application object for the event loop the
// client's classes run on (no display: QCoreApplication, or the offscreen
// platform for widget tests), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "tests/client/qt_test_main.h"

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the loop now and then: some conditions (a child's output, a
  // file) change without an event. The loop sleeps in between, so a test
  // that waits leaves the processor to the service and the pen.
  QTimer poll;
  poll.start(20);
  while (!done()) {
    if (clock.elapsed() >= limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef ZELPRA_QT_WIDGETS
  // Widgets drawn in memory: no display is needed or touched.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
