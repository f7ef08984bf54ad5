#pragma once
#include <QSystemTrayIcon>
#include <QTimer>

#include "client/core/pen_client.h"

// The tray icon: its picture and tooltip show the state (no dongle, dongle
// without pen, pen linked with battery and signal, recording with its
// time, paused, updating firmware, service down); its menu is the
// client's; a click opens the window. Uses the StatusNotifierItem protocol
// where the desktop has it, the XEmbed tray elsewhere. Event-loop thread
// only.
class ClientTray : public QObject {
  Q_OBJECT
 public:
  ClientTray(PenClient& client, QMenu& menu, QObject* parent = nullptr);

  bool shown() const { return icon_.isVisible(); }

 signals:
  void window_requested();

 private:
  void follow_state();

  PenClient& client_;
  QSystemTrayIcon icon_;
  // Ticks once a second while a recording runs, for the tooltip's clock.
  QTimer clock_;
};
