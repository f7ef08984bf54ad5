/*
 * Picks the tray picture for a pen state by testing conditions in a fixed priority order. The
 * first match wins: service down, firmware update, active recording, paused, missing dongle,
 * unlinked pen, low battery, and otherwise linked.
 */
#include "client/gui/state_icon.h"

QString state_icon_name(const PenState& state) {
  using Recording = PenState::Recording;
  if (state.service != PenState::Service::kRunning) return QStringLiteral("zelpra-service-down");
  if (state.firmware == PenState::Firmware::kRunning) return QStringLiteral("zelpra-updating");
  // Starting and stopping show the recording icon as well, so there is no flicker between phases.
  if (state.recording == Recording::kRunning || state.recording == Recording::kStarting ||
      state.recording == Recording::kStopping) {
    return QStringLiteral("zelpra-recording");
  }
  if (state.recording == Recording::kPaused) return QStringLiteral("zelpra-paused");
  if (state.dongle != PenState::Dongle::kPresent) return QStringLiteral("zelpra-no-dongle");
  if (!state.pen_linked) return QStringLiteral("zelpra-no-pen");
  // A battery reading of 0 never counts as low.
  if (state.battery > 0 && state.battery < kLowBattery) return QStringLiteral("zelpra-battery-low");
  return QStringLiteral("zelpra-linked");
}

QIcon state_icon(const PenState& state) {
  return QIcon(QStringLiteral(":/icons/") + state_icon_name(state) + QStringLiteral(".svg"));
}

QIcon application_icon() { return QIcon(QStringLiteral(":/icons/zelpra.svg")); }
