#pragma once
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

#include "client/core/pen_client.h"

// Pen storage…: how much of the pen's file store is used and free, as
// storage_check answers, asked again with Refresh. Event-loop thread only.
class StorageDialog : public QDialog {
  Q_OBJECT
 public:
  StorageDialog(PenClient& client, QWidget* parent = nullptr);
  void present();

 private:
  void ask();

  PenClient& client_;
  QLabel* figures_;
  QProgressBar* bar_;
};
