/*
 * Asks the pen for its storage figures each time the dialog is presented or Refresh is pressed.
 * ask sends storage_check over the client's link and waits up to kStorageAnswer for an
 * hck_storage_check answer. It then shows used and free and fills the bar in thousandths.
 */
#include "client/gui/storage_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr std::chrono::milliseconds kStorageAnswer{5000};

}  // namespace

StorageDialog::StorageDialog(PenClient& client, QWidget* parent)
    : QDialog(parent), client_(client) {
  setWindowTitle(tr("Pen storage"));
  figures_ = new QLabel;
  bar_ = new QProgressBar;
  auto* refresh = new QPushButton(tr("Refresh"));
  connect(refresh, &QPushButton::clicked, this, &StorageDialog::ask);
  auto* close = new QPushButton(tr("Close"));
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(refresh);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(figures_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

void StorageDialog::present() {
  show();
  raise();
  activateWindow();
  ask();
}

void StorageDialog::ask() {
  figures_->setText(tr("Asking the pen…"));
  client_.link().send("storage_check");
  client_.waiter().await("hck_storage_check", kStorageAnswer, [this](std::optional<Json::Value> answer) {
    if (!answer) {
      figures_->setText(tr("The pen did not answer. Is it linked?"));
      bar_->setValue(0);
      return;
    }
    // A member that is missing or not an int64 counts as 0, so an empty answer lands in the
    // no-storage branch.
    const qint64 used = (*answer)["used"].isInt64() ? (*answer)["used"].asInt64() : 0;
    const qint64 remain = (*answer)["remain"].isInt64() ? (*answer)["remain"].asInt64() : 0;
    if (used + remain <= 0) {
      figures_->setText(tr("No storage reported: no dongle or no pen."));
      bar_->setValue(0);
      return;
    }
    figures_->setText(tr("Used: %1   Free: %2").arg(used).arg(remain));
    bar_->setRange(0, 1000);
    // Thousandths give finer steps than percent; for example, used 300 and remain 700 give 300 *
    // 1000 / 1000 = 300.
    bar_->setValue(static_cast<int>(used * 1000 / (used + remain)));
  });
}
