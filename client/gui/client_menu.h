#pragma once
#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "client/core/pen_client.h"

// The menu of the tray icon and of the window: recording, pointer mode,
// recording settings, voice commands, the talks folder, the dialogs and
// Quit. Its items follow the client's state. Event-loop thread only.
class ClientMenu : public QMenu {
  Q_OBJECT
 public:
  explicit ClientMenu(PenClient& client, QWidget* parent = nullptr);

 signals:
  void window_requested();
  void firmware_requested();
  void storage_requested();
  void settings_requested();
  void quit_requested();
  // A recording setting or voice commands changed here.
  void settings_changed(const ClientSettings& settings);

 private:
  void follow_state();
  QAction* add_toggle(const QString& text, void (*set)(ClientSettings&, bool));

  PenClient& client_;
  QAction *start_, *pause_, *resume_, *stop_;
  QActionGroup* pointer_;
  QAction *noise_, *gain_, *captions_, *voice_;
  QAction *firmware_, *storage_;
};

// Opens the talks folder in the desktop's file manager.
void open_talks_folder(const ClientSettings& settings);
