#pragma once
#include <QObject>
#include <memory>

#include "client/core/pen_client.h"
#include "client/gui/client_menu.h"
#include "client/gui/client_tray.h"
#include "client/gui/dbus_notifier.h"
#include "client/gui/firmware_dialog.h"
#include "client/gui/settings_dialog.h"
#include "client/gui/settings_store.h"
#include "client/gui/state_window.h"
#include "client/gui/storage_dialog.h"

// The desktop program: the client's logic with its tray icon, menu, window
// and dialogs, the desktop's notifications and page keys. Event-loop
// thread only.
class ClientApp : public QObject {
  Q_OBJECT
 public:
  ClientApp();
  ~ClientApp() override;

  // Starts the service and shows the tray icon, or the window where the
  // desktop has no tray (or `show_window`). False, with the reason in
  // `error`, when the client cannot run.
  bool start(bool show_window, std::string* error);
  void present_window() { window_->present(); }

 private:
  void offer_another_folder(const QString& why, const QString& folder);
  void apply_settings(const DesktopSettings& settings);

  DesktopSettings settings_;
  DBusNotifier notifier_;
  std::unique_ptr<PageKeys> page_keys_;
  std::unique_ptr<PenClient> client_;
  std::unique_ptr<ClientMenu> menu_;
  std::unique_ptr<StateWindow> window_;
  std::unique_ptr<ClientTray> tray_;
  std::unique_ptr<FirmwareDialog> firmware_;
  std::unique_ptr<StorageDialog> storage_;
  std::unique_ptr<SettingsDialog> settings_dialog_;
};
