/*
 * Sends one Notify call per message on the session bus without waiting for a reply.
 */
#include "client/gui/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

void DBusNotifier::notify(const std::string& title, const std::string& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Arguments follow the Notify signature: application name, replaces-id 0 for a new notification,
  // icon name, summary, body, no actions, no hints, and timeout -1 for the server's default.
  call << QStringLiteral("Zelpra") << 0u << QStringLiteral("zelpra") << QString::fromStdString(title)
       << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
  // Not awaited: a slow notification server must not hold the client.
  QDBusConnection::sessionBus().asyncCall(call);
}
