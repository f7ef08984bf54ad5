/*
 * Runs and restarts the tursep2 service process for this client. The constructor fixes its
 * environment and program and wires the timers. launch gives the service a fresh server port plus
 * the link's client port. Once the process has started, keepalives are sent every probe_period
 * until the first message of any name arrives; after that they go every keepalive_period and ready
 * is emitted. An end not caused by stop() is reported through ended and relaunched after a
 * back-off that doubles up to longest_backoff. stop() sets stopping_, so that the ending emits
 * stopped instead.
 */
#include "client/core/service_supervisor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>

namespace {

constexpr const char* kPackageProgram = "/usr/libexec/zelpra/tursep2";

// What an end means, in words a presenter can act on.
QString describe_end(int code, QProcess::ExitStatus status) {
  if (status == QProcess::CrashExit) return QStringLiteral("The service stopped unexpectedly.");
  switch (code) {
    case 0: return QStringLiteral("The service ended (another one may run for this user).");
    case 112: return QStringLiteral("The service could not take its port.");
    case 113: return QStringLiteral("The service heard nothing from the client.");
    default: return QStringLiteral("The service ended with status %1.").arg(code);
  }
}

}  // namespace

QString default_service_program() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tursep2");
  // The package path is used whenever no executable tursep2 sits beside the client.
  return QFileInfo(beside).isExecutable() ? beside : QString::fromLatin1(kPackageProgram);
}

ServiceSupervisor::ServiceSupervisor(ServiceLink& link, Options options, QObject* parent)
    : QObject(parent), link_(link), options_(std::move(options)), backoff_(options_.first_backoff) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& assignment : options_.extra_environment) {
    // Entries with no '=' or a leading '=' are skipped.
    const int equals = assignment.indexOf('=');
    if (equals > 0) environment.insert(assignment.left(equals), assignment.mid(equals + 1));
  }
  process_.setProcessEnvironment(environment);
  // Its console lines are for a terminal; what matters is in its log file.
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());
  process_.setProgram(options_.program);

  restart_.setSingleShot(true);
  stop_deadline_.setSingleShot(true);
  connect(&keepalive_, &QTimer::timeout, this, [this] { link_.send("keepalive"); });
  connect(&restart_, &QTimer::timeout, this, &ServiceSupervisor::launch);
  // Used only by stop(). It kills the process if SIGTERM has not ended it within stop_grace.
  connect(&stop_deadline_, &QTimer::timeout, &process_, &QProcess::kill);
  connect(&process_, &QProcess::started, this, [this] {
    answered_ = false;
    link_.send("keepalive");
    keepalive_.start(options_.probe_period);
  });
  connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
          &ServiceSupervisor::on_finished);
  connect(&process_, &QProcess::errorOccurred, this, &ServiceSupervisor::on_error);
  connect(&link_, &ServiceLink::message_received, this,
          [this](const std::string& name, const Json::Value&) { on_message(name); });
}

ServiceSupervisor::~ServiceSupervisor() {
  // A client that ends without stop() leaves no service behind; the signal
  // lets it finish a recording.
  disconnect(&process_, nullptr, this, nullptr);
  if (running()) {
    process_.terminate();
    if (!process_.waitForFinished(static_cast<int>(options_.stop_grace.count()))) process_.kill();
    process_.waitForFinished(1000);
  }
}

void ServiceSupervisor::start() {
  stopping_ = false;
  // While a restart is pending, its timer will launch the process, so a second launch is not made
  // here.
  if (!running() && !restart_.isActive()) launch();
}

void ServiceSupervisor::launch() {
  // If no free port is found this is 0, and the link's send then refuses every request.
  const uint16_t server_port = free_loopback_port();
  link_.set_server_port(server_port);
  process_.setArguments({QString::number(server_port), QString::number(link_.client_port()),
                         QStringLiteral("0")});
  process_.start();
}

void ServiceSupervisor::stop() {
  stopping_ = true;
  restart_.stop();
  keepalive_.stop();
  if (!running()) {
    emit stopped();
    return;
  }
  process_.terminate();
  stop_deadline_.start(options_.stop_grace);
}

void ServiceSupervisor::on_message(const std::string&) {
  // Only the first message after each start counts, whatever its name.
  if (answered_ || !running()) return;
  // A service that answers has started well: the next failure starts the
  // back-off afresh.
  answered_ = true;
  backoff_ = options_.first_backoff;
  keepalive_.start(options_.keepalive_period);
  emit ready();
}

void ServiceSupervisor::on_finished(int code, QProcess::ExitStatus status) {
  keepalive_.stop();
  stop_deadline_.stop();
  // An ending that stop() asked for is not a failure and schedules no restart.
  if (stopping_) {
    emit stopped();
    return;
  }
  schedule_restart(describe_end(code, status));
}

void ServiceSupervisor::on_error(QProcess::ProcessError error) {
  // Only a failed start gets no `finished`; the other errors are followed
  // by it.
  if (error != QProcess::FailedToStart || stopping_) return;
  schedule_restart(QStringLiteral("The service could not be started (%1): %2.")
                       .arg(options_.program, process_.errorString()));
}

void ServiceSupervisor::schedule_restart(const QString& why) {
  emit ended(why);
  const std::chrono::milliseconds delay = backoff_;
  // With the defaults the delays run 1000, 2000, 4000, 8000, 16000 ms, and then 30000 ms, because
  // 32000 is capped.
  backoff_ = std::min(backoff_ * 2, options_.longest_backoff);
  restart_.start(delay);
  emit restart_scheduled(static_cast<int>(delay.count()));
}
