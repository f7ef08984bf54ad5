/*
 * Keeps the tray icon's picture and tooltip in line with PenClient's state. It refreshes on every
 * state_changed and also once a second while a recording runs, so the tooltip's elapsed time
 * advances; a click or double-click asks for the window.
 */
#include "client/gui/client_tray.h"

#include "client/gui/state_icon.h"

ClientTray::ClientTray(PenClient& client, QMenu& menu, QObject* parent)
    : QObject(parent), client_(client) {
  icon_.setContextMenu(&menu);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) emit window_requested();
  });
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, &ClientTray::follow_state);
  connect(&client_, &PenClient::state_changed, this, &ClientTray::follow_state);
  follow_state();
  icon_.show();
}

void ClientTray::follow_state() {
  const PenState& state = client_.state();
  icon_.setIcon(state_icon(state));
  std::string tip = "Zelpra: " + summary_of(state, client_.now_ms());
  if (state.service == PenState::Service::kRunning && state.recording != PenState::Recording::kIdle) {
    tip += "\n" + pen_text(state);
  }
  icon_.setToolTip(QString::fromStdString(tip));
  const bool ticking = state.recording == PenState::Recording::kRunning;
  // QTimer::start restarts a running timer, so starting it only when inactive keeps each state
  // change from pushing back the next tick.
  if (ticking && !clock_.isActive()) clock_.start();
  if (!ticking) clock_.stop();
}
