#pragma once
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "client/core/firmware_update.h"

// Update firmware…: pick a package, see the pen's version before, the four
// components' progress and the version after. Refuses to start while a
// recording runs. Event-loop thread only.
class FirmwareDialog : public QDialog {
  Q_OBJECT
 public:
  FirmwareDialog(PenClient& client, QWidget* parent = nullptr);

  // Opens it and asks the pen for its version.
  void present();

 private:
  void choose_package();
  void start_update();
  void on_step(int step);
  void on_finished(bool ok, const QString& message);

  PenClient& client_;
  FirmwareUpdate update_;
  bool asking_after_ = false;
  QLineEdit* package_;
  QLabel* before_;
  QLabel* after_;
  std::array<QLabel*, 4> steps_{};
  QLabel* status_;
  QPushButton* start_;
};
