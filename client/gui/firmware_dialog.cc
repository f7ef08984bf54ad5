/*
 * Drives a FirmwareUpdate from a dialog. present asks the pen for its version and start_update
 * hands the chosen package to the updater. Each step_done marks one of the four component rows,
 * and finished re-enables the button and, on success, asks for the version again. The single
 * version_known handler writes to the before or after label depending on asking_after_, which is
 * set just before that second query and cleared after one answer.
 */
#include "client/gui/firmware_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// hck_ota_progress steps 0 to 3, in the order the service reports them.
const char* const kComponents[] = {"Master radio", "Master main", "Slave radio", "Slave main"};

// An empty version means the pen gave no answer; a title is appended in brackets only when
// present, so version "1.2" with title "X" shows "1.2 (X)".
QString version_text(const QString& version, const QString& title) {
  if (version.isEmpty()) return QObject::tr("unknown (the pen did not answer)");
  return title.isEmpty() ? version : QStringLiteral("%1 (%2)").arg(version, title);
}

}  // namespace

FirmwareDialog::FirmwareDialog(PenClient& client, QWidget* parent)
    : QDialog(parent), client_(client), update_(client) {
  setWindowTitle(tr("Update the pen's firmware"));
  package_ = new QLineEdit;
  package_->setPlaceholderText(tr("the firmware package (.bin)"));
  auto* browse = new QPushButton(tr("Choose…"));
  connect(browse, &QPushButton::clicked, this, &FirmwareDialog::choose_package);
  auto* pick = new QHBoxLayout;
  pick->addWidget(package_, 1);
  pick->addWidget(browse);
  before_ = new QLabel(tr("asking the pen…"));
  after_ = new QLabel(QStringLiteral("—"));
  auto* form = new QFormLayout;
  form->addRow(tr("Package:"), pick);
  form->addRow(tr("Version now:"), before_);
  // steps_ and kComponents both hold four entries, so row i is the one that progress step i later
  // marks done.
  for (size_t i = 0; i < steps_.size(); ++i) {
    steps_[i] = new QLabel(tr("waiting"));
    form->addRow(tr(kComponents[i]) + ':', steps_[i]);
  }
  form->addRow(tr("Version after:"), after_);
  status_ = new QLabel;
  status_->setWordWrap(true);
  start_ = new QPushButton(tr("Start update"));
  connect(start_, &QPushButton::clicked, this, &FirmwareDialog::start_update);
  auto* close = new QPushButton(tr("Close"));
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(start_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  setMinimumWidth(480);

  connect(&update_, &FirmwareUpdate::version_known, this,
          [this](const QString& version, const QString& title) {
            (asking_after_ ? after_ : before_)->setText(version_text(version, title));
            asking_after_ = false;
          });
  connect(&update_, &FirmwareUpdate::step_done, this, &FirmwareDialog::on_step);
  connect(&update_, &FirmwareUpdate::finished, this, &FirmwareDialog::on_finished);
}

void FirmwareDialog::present() {
  show();
  raise();
  activateWindow();
  // While an update runs the dialog is only raised, and the labels and the version query are left
  // to the running update.
  if (update_.running()) return;
  before_->setText(tr("asking the pen…"));
  update_.check_version();
}

void FirmwareDialog::choose_package() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Firmware package"), QDir::homePath(),
                                                    tr("Firmware packages (*.bin);;All files (*)"));
  if (!path.isEmpty()) package_->setText(path);
}

void FirmwareDialog::start_update() {
  for (QLabel* step : steps_) step->setText(tr("waiting"));
  after_->setText(QStringLiteral("—"));
  std::string refusal;
  // A relative entry is resolved against the current directory before it reaches the updater; the
  // empty check uses the raw text.
  const QString package = QFileInfo(package_->text()).absoluteFilePath();
  if (package_->text().isEmpty() || !update_.start(package.toStdString(), &refusal)) {
    status_->setText(package_->text().isEmpty() ? tr("Choose a firmware package.")
                                                : QString::fromStdString(refusal));
    return;
  }
  // The button stays disabled until on_finished, so no second start can be requested during an
  // update.
  start_->setEnabled(false);
  status_->setText(tr("Updating: keep the pen near the dongle and do not unplug it."));
}

void FirmwareDialog::on_step(int step) {
  // Steps outside 0 to 3 are ignored.
  if (step >= 0 && step < static_cast<int>(steps_.size())) steps_[step]->setText(tr("done"));
}

void FirmwareDialog::on_finished(bool ok, const QString& message) {
  start_->setEnabled(true);
  status_->setText(message);
  if (!ok) return;
  // Set before check_version so the answer lands in the after label.
  asking_after_ = true;
  update_.check_version();
}
