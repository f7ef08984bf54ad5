/*
 * Edits a copy of DesktopSettings. present loads every widget from the given settings and keeps
 * them in shown_. save starts from shown_, overwrites the fields the widgets hold, checks the
 * talks folder and persists the result through save_settings. On success it emits saved and
 * closes; on failure it shows the reason in the error label and stays open for another try.
 */
#include "client/gui/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QSpinBox* port_box() {
  auto* box = new QSpinBox;
  // Limited to TCP ports 1 to 65535, the same range the settings loader accepts.
  box->setRange(1, 65535);
  return box;
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Zelpra settings"));
  talks_ = new QLineEdit;
  auto* browse = new QPushButton(tr("Choose…"));
  // The picker opens at whatever is typed, and a cancelled picker (empty result) leaves the field
  // unchanged.
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Talks folder"), talks_->text());
    if (!folder.isEmpty()) talks_->setText(folder);
  });
  auto* talks = new QHBoxLayout;
  talks->addWidget(talks_, 1);
  talks->addWidget(browse);
  noise_ = new QCheckBox(tr("Noise suppression"));
  gain_ = new QCheckBox(tr("Gain control"));
  captions_ = new QCheckBox(tr("Live captions (transcription)"));
  voice_ = new QCheckBox(tr("Voice commands with the pen's voice key"));
  login_ = new QCheckBox(tr("Start Zelpra when I log in"));
  server_host_ = new QLineEdit;
  auth_host_ = new QLineEdit;
  server_port_ = port_box();
  auth_port_ = port_box();
  error_ = new QLabel;
  error_->setStyleSheet(QStringLiteral("color: #b31d28"));
  error_->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(tr("Talks folder:"), talks);
  form->addRow(tr("Recording:"), noise_);
  form->addRow(QString(), gain_);
  form->addRow(QString(), captions_);
  form->addRow(tr("Transcription server:"), server_host_);
  form->addRow(tr("Its port:"), server_port_);
  form->addRow(tr("Auth-string service:"), auth_host_);
  form->addRow(tr("Its port:"), auth_port_);
  form->addRow(tr("Voice:"), voice_);
  form->addRow(tr("Login:"), login_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK goes to save rather than accept, so the dialog closes only when saving succeeds.
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(tr("The transcription server is used from the service's next start.")));
  layout->addWidget(error_);
  layout->addWidget(buttons);
}

void SettingsDialog::present(const DesktopSettings& settings) {
  // Kept so save carries over any field that has no widget here.
  shown_ = settings;
  talks_->setText(QString::fromStdString(settings.client.talks_root));
  noise_->setChecked(settings.client.record.noise);
  gain_->setChecked(settings.client.record.gain);
  captions_->setChecked(settings.client.record.captions);
  voice_->setChecked(settings.client.voice_commands);
  login_->setChecked(settings.start_at_login);
  server_host_->setText(QString::fromStdString(settings.server_host));
  server_port_->setValue(settings.server_port);
  auth_host_->setText(QString::fromStdString(settings.auth_host));
  auth_port_->setValue(settings.auth_port);
  // Clears the message left by an earlier failed save.
  error_->clear();
  show();
  raise();
  activateWindow();
}

void SettingsDialog::save() {
  DesktopSettings s = shown_;
  s.client.talks_root = talks_->text().trimmed().toStdString();
  s.client.record.noise = noise_->isChecked();
  s.client.record.gain = gain_->isChecked();
  s.client.record.captions = captions_->isChecked();
  s.client.voice_commands = voice_->isChecked();
  s.start_at_login = login_->isChecked();
  s.server_host = server_host_->text().trimmed().toStdString();
  s.server_port = server_port_->value();
  s.auth_host = auth_host_->text().trimmed().toStdString();
  s.auth_port = auth_port_->value();
  // Only an absolute path passes: "" and relative text such as "Talks" are refused before anything
  // is written.
  if (s.client.talks_root.empty() || s.client.talks_root[0] != '/') {
    error_->setText(tr("The talks folder must be an absolute path."));
    return;
  }
  std::string error;
  if (!save_settings(s, &error)) {
    error_->setText(QString::fromStdString(error));
    return;
  }
  // saved carries the values as written, so listeners can apply them without reloading.
  emit saved(s);
  accept();
}
