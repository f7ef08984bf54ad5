/*
 * Shared rig for the transcription client's tests. RtasrEvents subscribes to the hub's rtasr_event
 * in its constructor and unsubscribes in its destructor, storing every event under a mutex and
 * waking waiters. PacedAudio runs a thread that pushes stereo chunks into a FakeSource until it is
 * destroyed. ClientRig starts the ws stub script and reads the ports it reports listening on, then
 * builds the client pointed at them around a FakeSource, keeping a raw pointer to that source.
 */
#include "tests/speech/client_rig.h"

#include <Poco/Delegate.h>
#include <Poco/Net/ServerSocket.h>

RtasrEvents::RtasrEvents(EventHub& hub) : hub_(hub) {
  hub_.rtasr_event += Poco::delegate(this, &RtasrEvents::on);
}

RtasrEvents::~RtasrEvents() { hub_.rtasr_event -= Poco::delegate(this, &RtasrEvents::on); }

// Runs on the thread that raises the event. The copy is appended under the lock, then every waiter
// re-checks.
void RtasrEvents::on(const void*, RtasrEventArgs& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(args);
  changed_.notify_all();
}

std::optional<RtasrEventArgs> RtasrEvents::wait_for(int kind, std::chrono::milliseconds timeout,
                                                    size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<RtasrEventArgs> found;
  // The predicate rescans from `from` on each wake, so an event stored before the call is found at
  // once. On timeout, found stays empty.
  changed_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].kind == kind) {
        found = events_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<RtasrEventArgs> RtasrEvents::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

size_t RtasrEvents::count(int kind) const {
  size_t n = 0;
  // Loops over the copy returned by all(), so the lock is not held while counting.
  for (const RtasrEventArgs& e : all()) n += e.kind == kind;
  return n;
}

const std::vector<int16_t> PacedAudio::kRawTable = {850, 851, 5000, 0, -32768, 32767, 1000, 700};

PacedAudio::PacedAudio(FakeSource& source) : source_(source) {
  thread_ = std::thread([this] {
    constexpr int kFrames = 640;
    // running_ is checked once per chunk, so the destructor's join may wait up to one 40 ms sleep.
    // Each pass pushes 640 stereo frames, that is 1280 int16 values.
    for (int k = 0; running_; ++k) {
      std::vector<int16_t> chunk(2 * kFrames);
      for (int i = 0; i < kFrames; ++i) {
        const size_t t = static_cast<size_t>(i);
        chunk[2 * t] = i < static_cast<int>(kRawTable.size()) ? kRawTable[t]
                                                              : static_cast<int16_t>(850 + k);
        chunk[2 * t + 1] = -1000;  // the right channel is never sent
      }
      source_.push(std::move(chunk));
      ++pushed_;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
}

PacedAudio::~PacedAudio() {
  running_ = false;
  thread_.join();
}

TranscriptionTimings ClientRig::quick_timings() {
  TranscriptionTimings timings;
  timings.auth_timeout = std::chrono::milliseconds(3000);
  timings.stream_timeout = std::chrono::milliseconds(3000);
  return timings;
}

namespace {

int listening_port(const NodeScript& stub, const std::string& which) {
  const auto event = stub.wait_for([&](const Json::Value& e) {
    return e["event"] == "listening" && e["which"] == which;
  });
  // A listener the stub never reports yields port 0.
  return event ? (*event)["port"].asInt() : 0;
}

}  // namespace

ClientRig::ClientRig(const Json::Value& stub_options, TranscriptionTimings timings,
                     const Adjust& adjust)
    : stub("ws_stub_server.js", stub_options) {
  stub_port = listening_port(stub, "main");
  // Without authPort in the options, both the auth and server settings point at the main port.
  auth_port = stub_options.isMember("authPort") ? listening_port(stub, "auth") : stub_port;
  TranscriptionSettings settings;
  settings.auth = {"127.0.0.1", static_cast<uint16_t>(auth_port), false};
  settings.server = {"127.0.0.1", static_cast<uint16_t>(stub_port), false};
  if (adjust) adjust(settings);
  auto fake = std::make_unique<FakeSource>();
  // The raw pointer is taken before the unique_ptr is moved, so the client owns the fake while
  // tests still reach it through source.
  source = fake.get();
  client = std::make_unique<WebSocketTranscriptionClient>(settings, std::move(fake), hub, timings);
}

int free_tcp_port() {
  // Binding port 0 lets the system choose. The socket closes on return, so the port is only known
  // to be free as of that moment.
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  return socket.address().port();
}
