/*
 * Records from one capture device into a locked byte buffer that other threads drain. start opens
 * the stream under control_mutex_ and launches a thread running capture, which reads blocks with a
 * poll timeout and passes them to on_data, which appends non-empty ones. stop raises stopping_,
 * joins, frees the stream and empties the buffer; read and wait_readable use only the buffer's own
 * lock.
 */
#include "audio/capture/wave_recorder.h"

#include <system_error>
#include <vector>

#include "log/log_line.h"
#include "log/profile_reader.h"

namespace {

std::string configured_device(platform::Env& env) {
  const std::string device =
      ProfileSection::read(env.settings_file(), "audio").get("capture_device");
  return device.empty() ? "default" : device;
}

}  // namespace

CWaveRecorder::CWaveRecorder(platform::Env& env, int rate, int bits, int channels,
                             std::string device)
    : env_(env),
      format_(rate, bits, channels),
      device_(device.empty() ? configured_device(env) : std::move(device)) {}

CWaveRecorder::~CWaveRecorder() { stop(); }

bool CWaveRecorder::start() {
  std::lock_guard<std::mutex> lock(control_mutex_);
  // A second start while running keeps the running thread and reports success.
  if (stream_) return true;
  std::string error;
  stream_ = env_.open_sound_capture(device_, format_, &error);
  if (!stream_) {
    LogLine(kLogError) << error;
    return false;
  }
  stopping_ = false;
  try {
    // stream_ is reset only after the join in stop, so the raw pointer outlives the thread.
    thread_ = std::thread([this, stream = stream_.get()] { capture(*stream); });
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start the capture thread: " << e.what();
    stream_.reset();
    return false;
  }
  return true;
}

void CWaveRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (stream_) {
      stopping_ = true;
      // Joined under control_mutex_, so a concurrent start cannot begin a second thread; the wait
      // lasts about one poll interval at most.
      thread_.join();
      stream_.reset();
    }
  }
  buffer_.locked([](CMemoryBuffer& buffer) { buffer.clear(); });
}

int CWaveRecorder::read(unsigned char* out, int size, int* got) {
  const LockedBuffer::ChunkRead chunk = buffer_.read_chunk(out, size, got);
  return chunk.outcome == LockedBuffer::Outcome::kInvalid ? -1 : chunk.buffered;
}

void CWaveRecorder::capture(platform::SoundCapture& stream) {
  std::vector<uint8_t> block(format_.block_bytes);
  while (!stopping_) {
    const int n = stream.read(block.data(), format_.block_bytes, kPollInterval);
    if (n < 0) {
      // The stream stays dead until stop.
      LogLine(kLogError) << "capture error: " << stream.error();
      // stream_ stays set, so start returns true without reopening until stop runs.
      break;
    }
    on_data(block.data(), n);
  }
}

void CWaveRecorder::on_data(const uint8_t* data, int n) {
  // Timed-out reads of zero bytes change neither has_data_ nor the buffer.
  if (n < 1) return;
  has_data_ = true;
  buffer_.locked([&](CMemoryBuffer& buffer) { buffer.append(data, n); });
}

std::unique_ptr<ITovinSoundRecorder> create_sound_recorder(platform::Env& env, int rate, int bits,
                                                           int channels) {
  try {
    return std::make_unique<CWaveRecorder>(env, rate, bits, channels);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
