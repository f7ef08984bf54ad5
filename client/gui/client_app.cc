/*
 * Builds and wires the desktop client. start creates the PenClient, then the menu, window, dialogs
 * and tray that all refer to it, and connects the menu's requests to them. It then starts the
 * client and shows the window when asked, or when there is no tray to reach it through. Settings
 * live in settings_ and reach the client through apply_settings. A failed recording start can lead
 * here to choosing, saving and applying another talks root.
 */
#include "client/gui/client_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <iostream>

#include "client/desktop/xtest_page_keys.h"
#include "platform/env.h"

namespace {

// Page keys for voice commands on this desktop; none (said once on the
// console) where there is no way to send them yet.
std::unique_ptr<PageKeys> desktop_page_keys() {
  // Off X11 no page keys are opened and the client receives a null pointer.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::cerr << "zelpra: voice commands cannot turn pages on this desktop yet\n";
    return nullptr;
  }
  std::string error;
  std::unique_ptr<PageKeys> keys = open_xtest_page_keys("", &error);
  if (!keys) std::cerr << "zelpra: voice commands cannot turn pages: " << error << "\n";
  return keys;
}

}  // namespace

ClientApp::ClientApp() : settings_(load_settings()) {}

// These members are reset in the body, so they are destroyed while the client they refer to still
// exists.
ClientApp::~ClientApp() {
  // The dialogs and the menu refer to the client: they go first.
  tray_.reset();
  window_.reset();
  firmware_.reset();
  storage_.reset();
  settings_dialog_.reset();
  menu_.reset();
}

// Returns false, with the client's reason in `error`, when the client cannot start. The tray is
// not created in that case.
bool ClientApp::start(bool show_window, std::string* error) {
  page_keys_ = desktop_page_keys();
  ServiceSupervisor::Options service;
  service.program = default_service_program();
  client_ = std::make_unique<PenClient>(platform::default_env(), service, settings_.client,
                                        page_keys_.get(), &notifier_);
  menu_ = std::make_unique<ClientMenu>(*client_);
  window_ = std::make_unique<StateWindow>(*client_, *menu_);
  firmware_ = std::make_unique<FirmwareDialog>(*client_);
  storage_ = std::make_unique<StorageDialog>(*client_);
  settings_dialog_ = std::make_unique<SettingsDialog>();

  connect(menu_.get(), &ClientMenu::window_requested, window_.get(), &StateWindow::present);
  connect(menu_.get(), &ClientMenu::firmware_requested, firmware_.get(), &FirmwareDialog::present);
  connect(menu_.get(), &ClientMenu::storage_requested, storage_.get(), &StorageDialog::present);
  connect(menu_.get(), &ClientMenu::settings_requested, this,
          [this] { settings_dialog_->present(settings_); });
  connect(menu_.get(), &ClientMenu::settings_changed, this, [this](const ClientSettings& client) {
    // The copy in settings_ is updated even when saving fails; the error only goes to the console.
    DesktopSettings settings = settings_;
    settings.client = client;
    std::string why;
    if (!save_settings(settings, &why)) std::cerr << "zelpra: " << why << "\n";
    settings_ = settings;
  });
  connect(settings_dialog_.get(), &SettingsDialog::saved, this, &ClientApp::apply_settings);
  connect(menu_.get(), &ClientMenu::quit_requested, client_.get(), &PenClient::quit);
  connect(client_.get(), &PenClient::quit_done, qApp, &QApplication::quit);
  connect(client_.get(), &PenClient::recording_failed, this, &ClientApp::offer_another_folder);

  if (!client_->start(error)) return false;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = std::make_unique<ClientTray>(*client_, *menu_);
    connect(tray_.get(), &ClientTray::window_requested, window_.get(), &StateWindow::present);
  }
  // Without a tray, the window is the only way to reach the client, so it is always shown.
  if (show_window || !tray_) window_->present();
  return true;
}

void ClientApp::apply_settings(const DesktopSettings& settings) {
  settings_ = settings;
  client_->set_settings(settings.client);
}

void ClientApp::offer_another_folder(const QString& why, const QString& folder) {
  // An empty folder means there is no talks root to replace, so no dialog is shown.
  if (folder.isEmpty()) return;
  QMessageBox box(QMessageBox::Warning, tr("Recording could not start"), why);
  QPushButton* choose = box.addButton(tr("Choose another talks folder…"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Close);
  box.exec();
  if (box.clickedButton() != choose) return;
  const QString root = QFileDialog::getExistingDirectory(
      nullptr, tr("Talks folder"), QString::fromStdString(settings_.client.talks_root));
  // Cancelling the folder chooser leaves the settings unchanged.
  if (root.isEmpty()) return;
  DesktopSettings settings = settings_;
  settings.client.talks_root = root.toStdString();
  std::string error;
  if (!save_settings(settings, &error)) std::cerr << "zelpra: " << error << "\n";
  // The new root is applied even when saving it failed.
  apply_settings(settings);
}
