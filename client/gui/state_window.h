#pragma once
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "client/core/pen_client.h"

class ClientMenu;

// The window that shows what the tray shows, for desktops without a tray
// and for a closer look: the state's icon and summary, the pen, the talk,
// what went wrong, and buttons for the recording and the menu. Closing it
// hides it; the client goes on in the tray. Event-loop thread only.
class StateWindow : public QWidget {
  Q_OBJECT
 public:
  StateWindow(PenClient& client, ClientMenu& menu, QWidget* parent = nullptr);

  // Shows the window in front.
  void present();
  // Shows `state` as it was at `now_ms` of the client's clock (the live
  // state follows by itself; tests show others).
  void show_state(const PenState& state, int64_t now_ms);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow_state();
  void grow_to_fit();

  PenClient& client_;
  QLabel* icon_;
  QLabel* summary_;
  QLabel* pen_;
  QLabel* talk_;
  QLabel* problem_;
  QPushButton *start_, *pause_, *resume_, *stop_;
  // Ticks once a second while a recording runs, for its clock; idle, the
  // window wakes for nothing.
  QTimer clock_;
};

// What the window's talk line says: the talk folder and its length.
QString talk_line(const PenState& state, int64_t now_ms);
