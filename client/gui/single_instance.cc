#include "client/gui/single_instance.h"

#include <QLocalSocket>
#include <QStandardPaths>

namespace {

QString runtime_path(const char* name) {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/' +
         QLatin1String(name);
}

constexpr int kReachMs = 2000;

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    // Whatever a later start says, it means "show yourself"; nothing it
    // sends is read.
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      peer->disconnectFromServer();
      peer->deleteLater();
      emit raise_requested();
    }
  });
}

bool SingleInstance::claim() {
  lock_ = std::make_unique<QLockFile>(runtime_path("zelpra-client.lock"));
  // A lock left by a client that crashed is taken over.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    const QString socket = runtime_path("zelpra-client.socket");
    QLocalServer::removeServer(socket);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socket);
    return true;
  }
  QLocalSocket first;
  first.connectToServer(runtime_path("zelpra-client.socket"));
  if (first.waitForConnected(kReachMs)) {
    first.write("raise\n");
    first.waitForBytesWritten(kReachMs);
  }
  return false;
}
