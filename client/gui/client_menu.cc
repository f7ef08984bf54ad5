/*
 * Builds the menu shared by the tray icon and the window. Recording items call straight into
 * PenClient, while pointer items and setting toggles write back through it. follow_state
 * recomputes every item's enabled and checked state from the client's state and settings. It runs
 * once at the end of the constructor and again on each state_changed, so every item pointer must
 * be assigned before that first call. Each toggle copies the client's settings, changes one field,
 * hands the copy back and emits settings_changed.
 */
#include "client/gui/client_menu.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

// Pointer items in menu order, by laser_switch type.
constexpr int kPointerOrder[] = {0, 2, 1, 3, 4};

}  // namespace

// Makes the folder first, parents included (mkpath also succeeds when it already exists), so the
// file manager always has a folder to open.
void open_talks_folder(const ClientSettings& settings) {
  const QString root = QString::fromStdString(settings.talks_root);
  QDir().mkpath(root);
  QDesktopServices::openUrl(QUrl::fromLocalFile(root));
}

ClientMenu::ClientMenu(PenClient& client, QWidget* parent) : QMenu(parent), client_(client) {
  start_ = addAction(tr("Start recording"), &client_, &PenClient::start_recording);
  pause_ = addAction(tr("Pause"), &client_, &PenClient::pause_recording);
  resume_ = addAction(tr("Resume"), &client_, &PenClient::resume_recording);
  stop_ = addAction(tr("Stop recording"), &client_, &PenClient::stop_recording);
  addSeparator();

  QMenu* pointer = addMenu(tr("Pointer"));
  // A QActionGroup is exclusive by default, so checking one pointer item unchecks the others; the
  // menu owns it.
  pointer_ = new QActionGroup(this);
  for (const int type : kPointerOrder) {
    QAction* item = pointer->addAction(QString::fromUtf8(pointer_mode_name(type)));
    item->setCheckable(true);
    // The type is stored on the item so follow_state can compare it with state.pointer_mode.
    item->setData(type);
    pointer_->addAction(item);
    // The check follows the service's hck_laser_switch: until it comes,
    // the old mode stays checked.
    connect(item, &QAction::triggered, this, [this, type] {
      client_.set_pointer_mode(type);
      follow_state();
    });
  }
  noise_ = add_toggle(tr("Noise suppression"), [](ClientSettings& s, bool on) { s.record.noise = on; });
  gain_ = add_toggle(tr("Gain control"), [](ClientSettings& s, bool on) { s.record.gain = on; });
  captions_ = add_toggle(tr("Live captions"), [](ClientSettings& s, bool on) { s.record.captions = on; });
  voice_ = add_toggle(tr("Voice commands"), [](ClientSettings& s, bool on) { s.voice_commands = on; });
  addSeparator();
  addAction(tr("Open talks folder"), this, [this] { open_talks_folder(client_.settings()); });
  firmware_ = addAction(tr("Update firmware…"), this, &ClientMenu::firmware_requested);
  storage_ = addAction(tr("Pen storage…"), this, &ClientMenu::storage_requested);
  addAction(tr("Settings…"), this, &ClientMenu::settings_requested);
  addAction(tr("Show window"), this, &ClientMenu::window_requested);
  addSeparator();
  addAction(tr("Quit"), this, &ClientMenu::quit_requested);

  connect(&client_, &PenClient::state_changed, this, &ClientMenu::follow_state);
  follow_state();
}

// The setter is a plain function pointer, so only captureless lambdas can be passed; each one
// writes a single field.
QAction* ClientMenu::add_toggle(const QString& text, void (*set)(ClientSettings&, bool)) {
  QAction* item = addAction(text);
  item->setCheckable(true);
  connect(item, &QAction::triggered, this, [this, set](bool on) {
    // The change is made on a copy and the whole object is set back, so every other field keeps
    // the client's current value.
    ClientSettings settings = client_.settings();
    set(settings, on);
    client_.set_settings(settings);
    emit settings_changed(settings);
  });
  return item;
}

void ClientMenu::follow_state() {
  using Recording = PenState::Recording;
  const PenState& state = client_.state();
  const bool running = state.service == PenState::Service::kRunning;
  const bool updating = state.firmware == PenState::Firmware::kRunning;
  // Starting needs the service up, no firmware update running and no recording already going;
  // pause, resume and stop depend on the recording state alone.
  start_->setEnabled(running && !updating && state.recording == Recording::kIdle);
  pause_->setEnabled(state.recording == Recording::kRunning);
  resume_->setEnabled(state.recording == Recording::kPaused);
  stop_->setEnabled(state.recording == Recording::kRunning || state.recording == Recording::kPaused);
  for (QAction* item : pointer_->actions()) {
    item->setChecked(item->data().toInt() == state.pointer_mode);
    item->setEnabled(running);
  }
  const ClientSettings& settings = client_.settings();
  noise_->setChecked(settings.record.noise);
  gain_->setChecked(settings.record.gain);
  captions_->setChecked(settings.record.captions);
  captions_->setText(state.captions_unavailable ? tr("Live captions (unavailable)")
                                                : tr("Live captions"));
  voice_->setChecked(settings.voice_commands);
  // Firmware updates are offered only while the service runs and nothing is being recorded, and
  // pen storage only while a pen is linked.
  firmware_->setEnabled(running && state.recording == Recording::kIdle);
  storage_->setEnabled(running && state.pen_linked);
}
