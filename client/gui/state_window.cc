/*
 * Builds the status window and keeps it in step with the client. follow_state reads the client's
 * live state and clock and hands them to show_state. show_state refills every label, enables the
 * buttons that fit the recording's phase, grows the window for wrapped text and starts or stops
 * the one-second clock. follow_state runs on construction, on every state_changed, on each clock
 * tick and whenever the window is shown. The buttons call the client's recording methods directly.
 */
#include "client/gui/state_window.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

#include "client/gui/client_menu.h"
#include "client/gui/state_icon.h"

QString talk_line(const PenState& state, int64_t now_ms) {
  // An empty folder means nothing has been recorded, so no length is computed.
  if (state.talk_folder.empty()) return QObject::tr("No talk recorded yet");
  const QString folder = QString::fromStdString(state.talk_folder);
  const QString length = QString::fromStdString(clock_text(recorded_ms(state, now_ms)));
  return QObject::tr("Talk: %1 (%2)").arg(folder, length);
}

StateWindow::StateWindow(PenClient& client, ClientMenu& menu, QWidget* parent)
    : QWidget(parent), client_(client) {
  setWindowTitle(tr("Zelpra"));
  setWindowIcon(application_icon());
  icon_ = new QLabel;
  icon_->setFixedSize(64, 64);
  summary_ = new QLabel;
  QFont big = summary_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  summary_->setFont(big);
  summary_->setWordWrap(true);
  pen_ = new QLabel;
  talk_ = new QLabel;
  talk_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  talk_->setWordWrap(true);
  problem_ = new QLabel;
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #b31d28"));

  start_ = new QPushButton(tr("Start recording"));
  pause_ = new QPushButton(tr("Pause"));
  resume_ = new QPushButton(tr("Resume"));
  stop_ = new QPushButton(tr("Stop"));
  auto* more = new QPushButton(tr("Menu"));
  more->setMenu(&menu);
  connect(start_, &QPushButton::clicked, &client_, &PenClient::start_recording);
  connect(pause_, &QPushButton::clicked, &client_, &PenClient::pause_recording);
  connect(resume_, &QPushButton::clicked, &client_, &PenClient::resume_recording);
  connect(stop_, &QPushButton::clicked, &client_, &PenClient::stop_recording);

  auto* text = new QVBoxLayout;
  text->addWidget(summary_);
  text->addWidget(pen_);
  auto* top = new QHBoxLayout;
  top->addWidget(icon_);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {start_, pause_, resume_, stop_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(more);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(talk_);
  layout->addWidget(problem_);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, &StateWindow::follow_state);
  connect(&client_, &PenClient::state_changed, this, &StateWindow::follow_state);
  follow_state();
}

void StateWindow::present() {
  show();
  raise();
  activateWindow();
}

void StateWindow::grow_to_fit() {
  // Wrapped lines need more height at this width; the window never
  // shrinks under the presenter's hand.
  layout()->activate();
  // The minimum size is taken too, in case the height for this width comes out below what the
  // layout needs.
  const int needed = std::max(layout()->totalHeightForWidth(width()), layout()->totalMinimumSize().height());
  if (needed > height()) resize(width(), needed);
}

void StateWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The clock stops while the window is hidden, so showing it again brings the labels up to date
  // at once.
  follow_state();
}

void StateWindow::follow_state() { show_state(client_.state(), client_.now_ms()); }

void StateWindow::show_state(const PenState& state, int64_t now) {
  using Recording = PenState::Recording;
  icon_->setPixmap(state_icon(state).pixmap(64, 64));
  const std::string summary = summary_of(state, now);
  summary_->setText(QString::fromStdString(summary));
  // The pen's line is the summary itself while nothing else is going on.
  // While no service runs nothing is known of the pen.
  const bool known = state.service == PenState::Service::kRunning;
  QStringList pen;
  // The pen line is left out when it would only repeat the summary.
  if (known && summary != pen_text(state)) pen << QString::fromStdString(pen_text(state));
  if (known && !state.serial.empty()) pen << tr("serial %1").arg(QString::fromStdString(state.serial));
  QString details = pen.join(QStringLiteral(" — "));
  if (!details.isEmpty()) details += '\n';
  // The pointer mode is shown even while no service runs.
  details += tr("Pointer: %1").arg(QString::fromUtf8(pointer_mode_name(state.pointer_mode)));
  if (state.voice_listening) details += tr(" — listening for a voice command");
  pen_->setText(details);
  QString talk = talk_line(state, now);
  // A caption from an earlier recording is dropped once the recording is back to idle.
  if (!state.last_caption.empty() && state.recording != PenState::Recording::kIdle) {
    talk += tr("\nCaption: %1").arg(QString::fromStdString(state.last_caption));
  }
  talk_->setText(talk);
  QString problem = QString::fromStdString(state.recording_problem);
  if (state.captions_unavailable) problem += tr("\nLive captions are unavailable: the transcription service cannot be reached.");
  if (state.service == PenState::Service::kRestarting) {
    problem += '\n' + QString::fromStdString(state.service_note);
  }
  // Trimming removes the leading line feed that the appended parts bring when recording_problem is
  // empty; the label hides when nothing remains.
  problem_->setText(problem.trimmed());
  problem_->setVisible(!problem.trimmed().isEmpty());
  const bool running = state.service == PenState::Service::kRunning;
  // Start needs a running service, an idle recording and no firmware update in progress.
  start_->setEnabled(running && state.recording == Recording::kIdle &&
                     state.firmware != PenState::Firmware::kRunning);
  // Pause needs kRunning, so it stays disabled while the recording is starting or stopping.
  pause_->setEnabled(state.recording == Recording::kRunning);
  resume_->setEnabled(state.recording == Recording::kPaused);
  stop_->setEnabled(state.recording == Recording::kRunning || state.recording == Recording::kPaused);
  grow_to_fit();
  // Checked after the labels are set: at construction the window is not yet visible, so the clock
  // stays stopped until showEvent runs.
  const bool ticking = state.recording == Recording::kRunning && isVisible();
  if (ticking && !clock_.isActive()) clock_.start();
  if (!ticking) clock_.stop();
}
