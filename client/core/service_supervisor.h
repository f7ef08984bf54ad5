#pragma once
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

#include "client/core/service_link.h"

// Keeps one tursep2 running for this client: started with a free server
// port, the link's client port and HTTP port 0; asked every `probe_period`
// until it answers, then kept alive with a request every `keepalive_period`; started again when it ends for any reason,
// after 1 s, 2 s, 4 s ... up to 30 s (back to 1 s once a started service
// has answered). Event-loop thread only.
class ServiceSupervisor : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString program;          // the service; see default_service_program()
    QStringList extra_environment;  // "NAME=value" added for the service
    std::chrono::milliseconds keepalive_period{5000};
    std::chrono::milliseconds probe_period{200};
    std::chrono::milliseconds first_backoff{1000};
    std::chrono::milliseconds longest_backoff{30000};
    // How long a stop waits after SIGTERM (the service finishes a
    // recording first) before it kills.
    std::chrono::milliseconds stop_grace{15000};
  };

  ServiceSupervisor(ServiceLink& link, Options options, QObject* parent = nullptr);
  ~ServiceSupervisor() override;

  void start();
  // Ends the service (SIGTERM, then SIGKILL after the grace) and starts no
  // other; `stopped` follows.
  void stop();
  bool running() const { return process_.state() == QProcess::Running; }
  qint64 service_pid() const { return process_.processId(); }
  // Milliseconds until the next start while one is scheduled, else -1.
  int restart_in_ms() const { return restart_.isActive() ? restart_.remainingTime() : -1; }

 signals:
  // The service answers (the first answer since it started): requests can
  // go.
  void ready();
  // It ended; `why` is for people ("ended with status 113").
  void ended(const QString& why);
  // The next start is due in `delay_ms`.
  void restart_scheduled(int delay_ms);
  void stopped();

 private:
  void launch();
  void on_finished(int code, QProcess::ExitStatus status);
  void on_error(QProcess::ProcessError error);
  void on_message(const std::string& name);
  void schedule_restart(const QString& why);

  ServiceLink& link_;
  const Options options_;
  QProcess process_;
  QTimer keepalive_;
  QTimer restart_;
  QTimer stop_deadline_;
  std::chrono::milliseconds backoff_;
  bool stopping_ = false;
  bool answered_ = false;  // the running service has answered
};

// The service beside this program when there is one (a build tree), else
// the package's.
QString default_service_program();
