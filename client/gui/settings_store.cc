/*
 * Loads and saves the desktop settings in three places under the user's config directory. The
 * client's own options go to a QSettings file, and the [transcription] section of the service's
 * settings.ini is edited through set_ini_keys. Start at login is an autostart desktop entry whose
 * mere presence means on. Missing or invalid values fall back to the defaults DesktopSettings
 * already holds.
 */
#include "client/gui/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "client/core/talk_folders.h"
#include "client/gui/ini_section.h"

namespace {

QString config_dir() {
  // GenericConfigLocation is the shared config base (~/.config by default on Linux), not a
  // per-application folder, so each path below adds its own subfolder.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

std::string service_settings_path() {
  return (config_dir() + QStringLiteral("/zelpra/settings.ini")).toStdString();
}

QString autostart_path() { return config_dir() + QStringLiteral("/autostart/zelpra.desktop"); }

constexpr const char kAutostartEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Zelpra\n"
    "Comment=Presenter pen: recording, voice commands, pointer\n"
    "Exec=zelpra\n"
    "Icon=zelpra\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

// Non-numeric or out-of-range text gives the fallback: "", "0" and "70000" all keep the default.
int port_or(const std::string& text, int fallback) {
  bool ok = false;
  const int port = QString::fromStdString(text).toInt(&ok);
  return ok && port >= 1 && port <= 65535 ? port : fallback;
}

std::string text_or(const std::string& text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

bool set_autostart(bool on, std::string* error) {
  QFile entry(autostart_path());
  // Turning it off removes the entry if present; a missing entry already counts as off.
  if (!on) return !entry.exists() || entry.remove();
  QDir().mkpath(config_dir() + QStringLiteral("/autostart"));
  if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      entry.write(kAutostartEntry) < 0) {
    *error = "cannot write " + autostart_path().toStdString();
    return false;
  }
  return true;
}

}  // namespace

std::string client_settings_path() {
  return (config_dir() + QStringLiteral("/zelpra/client.conf")).toStdString();
}

DesktopSettings load_settings() {
  DesktopSettings s;
  QSettings conf(QString::fromStdString(client_settings_path()), QSettings::IniFormat);
  s.client.talks_root =
      conf.value("talks/folder", QString::fromStdString(default_talks_root())).toString().toStdString();
  s.client.record.noise = conf.value("record/noise_suppression", true).toBool();
  s.client.record.gain = conf.value("record/gain_control", true).toBool();
  s.client.record.captions = conf.value("record/live_captions", false).toBool();
  s.client.voice_commands = conf.value("voice/commands", true).toBool();
  const std::string ini = service_settings_path();
  s.server_host = text_or(ini_value(ini, "transcription", "server_host"), s.server_host);
  s.server_port = port_or(ini_value(ini, "transcription", "server_port"), s.server_port);
  s.auth_host = text_or(ini_value(ini, "transcription", "auth_host"), s.auth_host);
  s.auth_port = port_or(ini_value(ini, "transcription", "auth_port"), s.auth_port);
  // Read from the file's existence alone, not from its contents.
  s.start_at_login = QFile::exists(autostart_path());
  return s;
}

bool save_settings(const DesktopSettings& s, std::string* error) {
  QDir().mkpath(config_dir() + QStringLiteral("/zelpra"));
  QSettings conf(QString::fromStdString(client_settings_path()), QSettings::IniFormat);
  conf.setValue("talks/folder", QString::fromStdString(s.client.talks_root));
  conf.setValue("record/noise_suppression", s.client.record.noise);
  conf.setValue("record/gain_control", s.client.record.gain);
  conf.setValue("record/live_captions", s.client.record.captions);
  conf.setValue("voice/commands", s.client.voice_commands);
  // sync writes now, so a write error shows in status() instead of going unnoticed when conf goes
  // out of scope.
  conf.sync();
  if (conf.status() != QSettings::NoError) {
    *error = "cannot write " + client_settings_path();
    return false;
  }
  const std::map<std::string, std::string> transcription = {
      {"server_host", s.server_host},
      {"server_port", std::to_string(s.server_port)},
      {"auth_host", s.auth_host},
      {"auth_port", std::to_string(s.auth_port)},
  };
  // The autostart step runs only if the service file was written; both report through the same
  // error.
  return set_ini_keys(service_settings_path(), "transcription", transcription, error) &&
         set_autostart(s.start_at_login, error);
}
