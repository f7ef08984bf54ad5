/*
 * Runs the simulated dongle and pen in one poll loop over the listening socket, standard input,
 * the serial port and every connection. Socket connections start as kNew and take a role from
 * their first request: watchers hear arrival and removal, kDevice connections exchange pen reports
 * and commands, and kKeys connections get keyboard reports; a gadget's HID nodes join directly as
 * kDevice and kKeys when plugged. Control lines from the script and standard input queue in
 * pending_lines_ and run between poll rounds, held back by sleep. Audio blocks, motion samples and
 * update steps are timed on steady_clock, and poll waits until the earliest of them. Serial frames
 * go to the store device, and its answers go back through the port's queue.
 */
#include "tools/pensim/sim_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "device/pen_protocol.h"
#include "platform/device_monitor.h"
#include "platform/sim/pensim_link.h"
#include "tools/pensim/hid_interfaces.h"
#include "tools/pensim/pen_update.h"

namespace pensim {
namespace {

using namespace pen_protocol;

// A reader that fell this far behind gets no burst of stale audio.
constexpr auto kMaxLag = std::chrono::milliseconds(200);
// Frames of a flooded store answer queued at a time.
constexpr size_t kFloodBatch = 16;
// How long the simulated pen stays off the radio while it reboots.
constexpr auto kRebootTime = std::chrono::milliseconds(100);

void send_bytes(int fd, const void* data, size_t size) {
  // Never block on a slow reader: like a radio, drop what does not fit.
  (void)!send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Fills in defaults before the other members are built. FileStore::temporary may still give null,
// which listen reports.
SimOptions with_defaults(SimOptions options) {
  if (!options.audio) options.audio = AudioSource::test_signal();
  if (!options.store) options.store = FileStore::temporary();
  return options;
}

}  // namespace

// store_device_ is built from the store owned by options_, so options_ must be initialized before
// it, as the member order ensures. With no signal given, 50 is what link-up restores.
SimServer::SimServer(SimOptions options)
    : options_(with_defaults(std::move(options))),
      store_device_(options_.store.get()),
      linked_signal_(options_.pen.signal > 0 ? options_.pen.signal : 50) {
  // Script lines go first in the queue, so they run before anything typed on standard input.
  pending_lines_.assign(options_.script.begin(), options_.script.end());
}

// Gadget connections' descriptors belong to their ReportNode, so only socket connections are
// closed here.
SimServer::~SimServer() {
  for (const Connection& c : connections_) {
    if (!c.node) close(c.fd);
  }
  // listen_fd_ stays -1 in gadget mode, so only socket mode removes the socket file.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(options_.socket_path.c_str());
  }
}

bool SimServer::listen(std::string* error) {
  if (!options_.store) {
    *error = "cannot make a temporary file store";
    return false;
  }
  // Gadget mode makes no socket: listen_fd_ stays -1 and poll skips that slot.
  if (!options_.gadget.empty()) {
    gadget_ = UsbGadget::create(options_.gadget, options_.pen.serial, error);
    return gadget_ && (!options_.plugged || plug_gadget(error));
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the trailing NUL, hence >= rather than >.
  if (options_.socket_path.empty() || options_.socket_path.size() >= sizeof address.sun_path) {
    *error = "socket path empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, options_.socket_path.c_str(), options_.socket_path.size() + 1);
  struct stat st{};
  // Only a leftover socket is removed; any other kind of file at the path is left alone, and bind
  // then fails.
  if (lstat(options_.socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    unlink(options_.socket_path.c_str());  // left over from an earlier run
  }
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // SOCK_SEQPACKET keeps message boundaries, so each recv in serve yields exactly one request or
  // report.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    *error = std::string("cannot listen on ") + options_.socket_path + ": " + std::strerror(errno);
    return false;
  }
  // Started unplugged, the serial port waits for a plug control line.
  return !options_.plugged || open_serial_port(error);
}

bool SimServer::open_serial_port(std::string* error) {
  serial_port_ = gadget_ ? SerialPort::open_tty(gadget_->serial_node(), error) : SerialPort::open(error);
  if (serial_port_) std::cerr << "pensim: serial port " << serial_port_->path() << std::endl;
  return serial_port_ != nullptr;
}

bool SimServer::plug_gadget(std::string* error) {
  if (!gadget_->plug(error)) return false;
  // The host side enumerates the device now; the gadget side's nodes are
  // there as soon as the controller has taken the gadget.
  auto keys = ReportNode::open(gadget_->keys_node(), error);
  // The report node is opened only if the keys node opened, so `error` holds the first failure.
  auto reports = keys ? ReportNode::open(gadget_->report_node(), error) : nullptr;
  // On failure both nodes are destroyed on return, closing them, and the gadget is unplugged
  // again.
  if (!reports || !open_serial_port(error)) {
    gadget_->unplug();
    return false;
  }
  std::cerr << "pensim: gadget plugged in: reports " << gadget_->report_node() << ", keys "
            << gadget_->keys_node() << std::endl;
  // The descriptors are read before the moves, which leave the pointers empty.
  const int keys_fd = keys->fd(), reports_fd = reports->fd();
  connections_.push_back({keys_fd, Role::kKeys, std::move(keys)});
  connections_.push_back({reports_fd, Role::kDevice, std::move(reports)});
  return true;
}

// A second plug is ignored. If opening fails, plugged stays false and watchers hear nothing.
void SimServer::plug() {
  if (options_.plugged) return;
  std::string error;
  const bool ok = gadget_ ? plug_gadget(&error) : open_serial_port(&error);
  if (!ok) {
    std::cerr << "error: " << error << std::endl;
    return;
  }
  options_.plugged = true;
  // Watchers hear of the arrival only after the devices are open, so a client reacting to it finds
  // them there.
  notify_watchers(pensim_link::kArrival + device_name());
}

// Streaming stops, so no further audio is sent. Device and keys connections are closed before the
// serial port is destroyed, and destroying it hangs up a pseudo-terminal's slave. Watchers hear of
// the removal last.
void SimServer::unplug() {
  if (!options_.plugged) return;
  options_.plugged = false;
  options_.pen.streaming = false;
  close_devices();
  serial_port_.reset();
  store_device_.reset();
  if (gadget_) gadget_->unplug();
  notify_watchers(pensim_link::kRemoval + device_name());
}

// Every frame read is handled and its replies queued in order; flush follows only when poll
// reported POLLOUT.
void SimServer::serve_serial_port(short events) {
  if (events & POLLIN) {
    std::vector<Frame> frames;
    serial_port_->read_frames(&frames);
    for (const Frame& frame : frames) {
      const StoreAnswer answer = store_device_.handle(frame);
      if (!answer.line.empty()) std::cout << answer.line << std::endl;
      if (!answer.error.empty()) std::cerr << "pensim: store: " << answer.error << std::endl;
      for (const Frame& reply : answer.frames) serial_port_->send(reply);
    }
  }
  if (events & POLLOUT) serial_port_->flush();
  // A flooded answer goes on whenever the port has taken what was queued;
  // a reader that stopped reading leaves it queued, so nothing spins.
  if (store_device_.flooding() && !serial_port_->has_output()) {
    for (const Frame& frame : store_device_.more_flood(kFloodBatch)) serial_port_->send(frame);
  }
}

int SimServer::run() {
  run_pending_lines();
  while (!quit_) {
    // Listening socket, standard input, serial port (-1 while unplugged:
    // poll skips it), then the connections.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}, {input_open_ ? 0 : -1, POLLIN, 0}};
    // POLLOUT is asked for only when something waits; a writable port would otherwise wake poll at
    // once every round.
    const bool more_output =
        serial_port_ && (serial_port_->has_output() || store_device_.flooding());
    const short port_events = POLLIN | (more_output ? POLLOUT : 0);
    fds.push_back({serial_port_ ? serial_port_->fd() : -1, port_events, 0});
    for (const Connection& c : connections_) {
      const bool waiting = c.node && c.node->has_output();
      fds.push_back({c.fd, static_cast<short>(POLLIN | (waiting ? POLLOUT : 0)), 0});
    }
    // An interrupted poll leaves every revents 0, so only the timed work below runs.
    if (poll(fds.data(), fds.size(), poll_timeout_ms()) < 0 && errno != EINTR) return 1;
    if (fds[2].revents) serve_serial_port(fds[2].revents);
    // Connections first: a client that connected before a control line was
    // typed hears about what that line does.
    for (size_t i = 3; i < fds.size(); ++i) {
      // Slots are matched to connections by fd, not by index, so a connection erased earlier in
      // this loop does not shift later slots.
      if (fds[i].revents & POLLOUT) flush_node(fds[i].fd);
      // Any event other than POLLOUT, including hang-up and error, goes to serve, which reads or
      // drops the connection.
      if (fds[i].revents & ~POLLOUT) serve_or_drop(fds[i].fd);
    }
    // New connections are accepted after the loop over slots, since they have no slot this round.
    if (fds[0].revents) accept_connection();
    if (fds[1].revents) read_input();
    // Timed work runs each round, whether poll woke for a deadline or for a descriptor.
    send_audio_if_due();
    send_motion_if_due();
    run_update_if_due();
    run_pending_lines();
  }
  return 0;
}

// A descriptor no longer in connections_ is ignored; a false serve closes and erases the
// connection.
void SimServer::serve_or_drop(int fd) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [&](const Connection& c) { return c.fd == fd; });
  if (it != connections_.end() && !serve(&*it)) {
    close(it->fd);
    connections_.erase(it);
  }
}

// Returns -1 (wait indefinitely) when nothing is timed; otherwise it returns the milliseconds to
// the earliest deadline, rounded up, and 0 once a deadline has passed. A deadline 2.3 ms away
// gives 3. Pending lines count only through sleep_until_.
int SimServer::poll_timeout_ms() const {
  auto wake = Clock::time_point::max();
  if (options_.pen.streaming) wake = next_block_;
  if (!pending_lines_.empty()) wake = std::min(wake, sleep_until_);
  if (update_) wake = std::min(wake, update_->due);
  if (const auto motion = motion_stream_.next_due()) wake = std::min(wake, *motion);
  if (wake == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
  return static_cast<int>(std::max<long>(0, left.count()));
}

void SimServer::accept_connection() {
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  connections_.push_back({fd, Role::kNew, nullptr});
  // Its first request is usually there already.
  pollfd ready{fd, POLLIN, 0};
  // A zero-timeout poll lets a client that connected and sent its request together be answered in
  // this round.
  if (poll(&ready, 1, 0) > 0) serve_or_drop(fd);
}

bool SimServer::serve(Connection* connection) {
  // A gadget's output report comes without the report number a socket's
  // carries in front (the host's HID driver leaves out a number of 0).
  uint8_t buffer[4096] = {};
  // A node is read one byte in, with buffer[0] left 0, so both transports give handle_command a
  // report number first.
  const size_t at = connection->node ? 1 : 0;
  ssize_t n = connection->node ? connection->node->read(buffer + at, sizeof buffer - at)
                               : recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
  // A node read of 0 means no report waits, whereas a socket recv of 0 means the peer closed.
  if (connection->node && n == 0) return true;
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n < 0) return true;
  // n now also counts the leading zero byte.
  n += static_cast<ssize_t>(at);
  switch (connection->role) {
    case Role::kNew:
      return serve_first_request(connection,
                                 std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)));
    case Role::kDevice: {
      const CommandResult result = handle_command(buffer, static_cast<size_t>(n), &options_.pen);
      std::cout << result.line << std::endl;
      // A command may request an update; it is recorded here and carried on by run_update_if_due
      // after update_ms. Resetting to -1 makes each request taken once.
      if (options_.pen.update_requested >= 0) {
        update_ = Update{options_.pen.update_requested, false,
                         Clock::now() + std::chrono::milliseconds(options_.update_ms)};
        options_.pen.update_requested = -1;
      }
      for (const Report& r : result.replies) send_to(*connection, r.data(), r.size());
      // If a command starts streaming while next_block_ lags more than 200 ms, audio timing
      // restarts from now instead of catching up.
      if (options_.pen.streaming && next_block_ < Clock::now() - kMaxLag) next_block_ = Clock::now();
      return true;
    }
    case Role::kKeys:
      std::cerr << "pensim: the keys interface ignores an output report" << std::endl;
      return true;
    case Role::kWatch:
      return true;
  }
  return true;
}

bool SimServer::serve_first_request(Connection* connection, const std::string& request) {
  const std::string open = pensim_link::kOpen;
  if (request == pensim_link::kWatch) {
    connection->role = Role::kWatch;
    return true;
  }
  if (request == pensim_link::kEnumerate) {
    // While unplugged, the list is empty.
    const std::string list = options_.plugged ? hid_interface_list(options_.pen.serial) : "";
    send_bytes(connection->fd, list.data(), list.size());
    // Enumerate and serial-port requests are one-shot: the answer is sent, then returning false
    // drops the connection.
    return false;
  }
  if (request == pensim_link::kSerialPorts) {
    const std::string list = serial_port_list();
    send_bytes(connection->fd, list.data(), list.size());
    return false;
  }
  // rfind at position 0 matches only requests starting with the open prefix; the remainder names
  // the interface.
  const HidInterface* opened =
      request.rfind(open, 0) == 0 ? find_hid_interface(request.substr(open.size())) : nullptr;
  // Opening fails while unplugged, even for a known interface.
  if (opened && options_.plugged) {
    std::cout << "hid open " << opened->path << std::endl;
    connection->role = opened->carries_reports ? Role::kDevice : Role::kKeys;
    send_bytes(connection->fd, pensim_link::kOk, std::strlen(pensim_link::kOk));
    return true;
  }
  send_bytes(connection->fd, pensim_link::kError, std::strlen(pensim_link::kError));
  return false;
}

void SimServer::read_input() {
  char buffer[4096];
  // End of file or a read error stops polling descriptor 0; run passes -1 for it from then on.
  const ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) {
    input_open_ = false;  // keep simulating without a console
    return;
  }
  partial_input_.append(buffer, static_cast<size_t>(n));
  // Only complete lines are queued; a trailing part waits in partial_input_. A carriage return
  // before the newline stays in the line.
  for (size_t end; (end = partial_input_.find('\n')) != std::string::npos;) {
    pending_lines_.push_back(partial_input_.substr(0, end));
    partial_input_.erase(0, end + 1);
  }
}

void SimServer::run_pending_lines() {
  // A pending sleep stops the loop, leaving later lines queued until poll_timeout_ms wakes it;
  // quit stops it too, leaving the rest unrun.
  while (!pending_lines_.empty() && Clock::now() >= sleep_until_ && !quit_) {
    const std::string line = pending_lines_.front();
    pending_lines_.pop_front();
    // A line containing "help" and made only of spaces, tabs, carriage returns and the letters h,
    // e, l and p shows the help, so " help\r" does too.
    if (line.find("help") != std::string::npos && line.find_first_not_of(" \thelp\r") == std::string::npos) {
      std::cerr << control_help();
      continue;
    }
    Control control;
    std::string error;
    if (parse_control(line, &control, &error)) {
      run_control(control);
    } else if (!error.empty()) {
      std::cerr << "error: " << error << std::endl;
    }
  }
}

void SimServer::run_control(const Control& c) {
  PenState& pen = options_.pen;
  switch (c.kind) {
    case Control::Kind::kPlug:
      plug();
      break;
    case Control::Kind::kUnplug:
      unplug();
      break;
    case Control::Kind::kLinkUp:
      // The dongle announces a pen that comes back; its status follows
      // when asked for.
      pen.signal = linked_signal_;
      broadcast_report(make_report(kReportRadioLinked, {}));
      break;
    case Control::Kind::kLinkDown:
      // With signal 0, send_audio_if_due keeps time but sends no blocks.
      pen.signal = 0;
      broadcast_report(status_report(pen));
      break;
    case Control::Kind::kBattery:
      pen.battery = c.value;
      broadcast_report(status_report(pen));
      break;
    case Control::Kind::kSignal:
      pen.signal = c.value;
      // A nonzero signal is remembered as what link-up and the end of an update restore.
      if (c.value > 0) linked_signal_ = c.value;
      broadcast_report(status_report(pen));
      break;
    case Control::Kind::kRecordKey:
      broadcast_report(make_report(kReportRecordKey, {static_cast<uint8_t>(c.value)}));
      break;
    case Control::Kind::kVoiceKey:
      broadcast_report(make_report(kReportVoiceKey, {static_cast<uint8_t>(c.value)}));
      break;
    case Control::Kind::kButton:
      broadcast_report(make_report(kReportButton, {static_cast<uint8_t>(c.value)}));
      break;
    case Control::Kind::kMode:
      pen.pointer_mode = c.value;
      broadcast_report(make_report(kReportPointerMode, {static_cast<uint8_t>(c.value)}));
      break;
    case Control::Kind::kMotion:
      broadcast_report(motion_report({c.motion[0], c.motion[1], c.motion[2]},
                                     {c.motion[3], c.motion[4], c.motion[5]}));
      break;
    case Control::Kind::kMotionStream:
      motion_stream_.start(motion_report({c.motion[0], c.motion[1], c.motion[2]},
                                         {c.motion[3], c.motion[4], c.motion[5]}),
                           Clock::now(), std::chrono::milliseconds(c.value));
      // Any sample already due goes out at once rather than after the next poll.
      send_motion_if_due();
      break;
    case Control::Kind::kAudio: {
      std::string error;
      // A WAV that fails to load leaves the current source playing.
      if (auto source = AudioSource::from_wav(c.path, &error)) {
        options_.audio = std::move(source);
      } else {
        std::cerr << "error: " << error << std::endl;
      }
      break;
    }
    case Control::Kind::kSleep:
      // Delays only later control lines; connections, audio and motion keep being served.
      sleep_until_ = Clock::now() + std::chrono::milliseconds(c.value);
      break;
    case Control::Kind::kStoreFlood:
      store_device_.set_flood(c.value != 0);
      std::cout << "store flood " << (c.value ? "on" : "off") << std::endl;
      break;
    case Control::Kind::kPageKey:
      press_page_key(c.value);
      break;
    case Control::Kind::kQuit:
      quit_ = true;
      break;
  }
}

void SimServer::send_audio_if_due() {
  const PenState& pen = options_.pen;
  if (!pen.streaming) return;
  const auto now = Clock::now();
  // A loop more than 200 ms behind restarts at now, so one block goes out instead of a burst.
  if (next_block_ < now - kMaxLag) next_block_ = now;
  // One block per elapsed period: if two periods have passed since next_block_, two blocks are
  // sent this call.
  while (next_block_ <= now) {
    next_block_ += PenAudio::kBlockPeriod;
    if (pen.signal == 0) continue;  // no radio, no audio
    uint8_t block[kAudioBlockBytes];
    pen_audio_.next_block(*options_.audio, block);
    // The pen splits each block into full reports and a last, shorter one:
    // 62, 62 and 44 bytes.
    static_assert(kAudioBlockBytes % kMaxReportPayload == kBlockClosingPiece);
    for (size_t at = 0; at < kAudioBlockBytes; at += kMaxReportPayload) {
      const size_t end = std::min(at + kMaxReportPayload, kAudioBlockBytes);
      broadcast_report(make_report(kReportAudio, std::vector<uint8_t>(block + at, block + end)));
    }
  }
}

void SimServer::send_motion_if_due() {
  for (int due = motion_stream_.take_due(Clock::now()); due > 0; --due) {
    broadcast_report(motion_stream_.sample());
  }
}

// Two steps. At the first due time the link goes down and the reboot is timed 100 ms on. At the
// second, the new image name is chosen from the OTA folder and the link comes back.
void SimServer::run_update_if_due() {
  if (!update_ || Clock::now() < update_->due) return;
  PenState& pen = options_.pen;
  if (!update_->rebooting) {
    pen.signal = 0;
    broadcast_report(status_report(pen));
    update_->rebooting = true;
    update_->due = Clock::now() + kRebootTime;
    return;
  }
  std::string& installed = pen.versions[update_->component];
  std::vector<StoreEntry> entries;
  // If listing fails, the installed name stays as it was, but the update still completes.
  if (options_.store->list(kOtaFolder, &entries) == kStoreDone) {
    installed = updated_image_name(installed, entries);
  }
  std::cout << "updated " << update_->component << " " << installed << std::endl;
  update_.reset();
  // The link returns with the last nonzero signal, as link-up does.
  pen.signal = linked_signal_;
  broadcast_report(make_report(kReportRadioLinked, {}));
}

void SimServer::broadcast_report(const Report& report) {
  for (const Connection& c : connections_) {
    // Only kDevice connections get pen reports; watchers, keys and new connections do not.
    if (c.role == Role::kDevice) send_to(c, report.data(), report.size());
  }
}

void SimServer::send_to(const Connection& connection, const uint8_t* data, size_t size) {
  if (connection.node) {
    connection.node->send(data, size);
  } else {
    send_bytes(connection.fd, data, size);
  }
}

void SimServer::flush_node(int fd) {
  for (const Connection& c : connections_) {
    // Socket connections have no node, so only a gadget node is flushed.
    if (c.fd == fd && c.node) c.node->flush();
  }
}

void SimServer::press_page_key(int usage) {
  uint8_t press[kKeyboardReportSize] = {};
  // Each keys connection gets a press report with the usage at the key offset, then an all-zero
  // release.
  press[kKeyboardKeyOffset] = static_cast<uint8_t>(usage);
  const uint8_t release[kKeyboardReportSize] = {};
  for (const Connection& c : connections_) {
    if (c.role != Role::kKeys) continue;
    send_to(c, press, sizeof press);
    send_to(c, release, sizeof release);
  }
  std::cout << "page-key " << usage << std::endl;
}

void SimServer::notify_watchers(const std::string& message) {
  for (const Connection& c : connections_) {
    // Watchers are the only connections that hear arrival and removal messages.
    if (c.role == Role::kWatch) send_bytes(c.fd, message.data(), message.size());
  }
}

void SimServer::close_devices() {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const Connection& c) {
                                      // New and watcher connections stay; kDevice and kKeys ones
                                      // are removed.
                                      if (c.role != Role::kDevice && c.role != Role::kKeys) {
                                        return false;
                                      }
                                      // Socket descriptors are closed here; a gadget's node closes
                                      // when the erase destroys its ReportNode.
                                      if (!c.node) close(c.fd);
                                      return true;
                                    }),
                     connections_.end());
}

std::string SimServer::device_name() const {
  return platform::device_interface_name(kVendorId, kProductId, options_.pen.serial);
}

std::string SimServer::serial_port_list() const {
  // Empty while unplugged; otherwise it is one line of path, description and a hardware id from
  // vendor and product id text, separated by tabs.
  if (!serial_port_) return "";
  const std::string& path = serial_port_->path();
  // The dongle's serial port is its interface 2.
  return path + "\tUSB Serial Device (" + path + ")\tUSB\\" + kVendorIdText + "&" +
         kProductIdText + "&MI_02\n";
}

}  // namespace pensim
