#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

// One client per user: the first start holds a lock in the user's runtime
// folder and listens on a local socket beside it; a later start finds the
// lock, asks the first to raise its window and ends. Event-loop thread only.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);

  // True when this is the first client; otherwise the first one has been
  // asked to show itself (false is returned either way when it could not
  // be reached).
  bool claim();

 signals:
  // A later start asked this one to show its window.
  void raise_requested();

 private:
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};
