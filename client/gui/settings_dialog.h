#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "client/gui/settings_store.h"

// Settings…: the talks folder, the default recording settings, the
// transcription server, voice commands and start at login. OK saves them
// (the transcription server takes effect when the service next starts).
// Event-loop thread only.
class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SettingsDialog(QWidget* parent = nullptr);

  // Opens it showing `settings`.
  void present(const DesktopSettings& settings);

 signals:
  void saved(const DesktopSettings& settings);

 private:
  void save();

  DesktopSettings shown_;
  QLineEdit* talks_;
  QCheckBox *noise_, *gain_, *captions_, *voice_, *login_;
  QLineEdit *server_host_, *auth_host_;
  QSpinBox *server_port_, *auth_port_;
  QLabel* error_;
};
