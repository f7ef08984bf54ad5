/*
 * Provides thread-safe fakes for recorder tests. FakeSource hands queued chunks to a reader while
 * it is started, and lets that reader block in wait_readable until a push, a start or wake_reader.
 * FakeEncoder keeps every sample it is given and counts opens and closes. Each class guards its
 * state with one mutex and signals its condition variable on each change. This lets a test thread
 * wait on the fake while the code under test runs on another thread.
 */
#include "tests/audio/recorder_fakes.h"

#include <chrono>
#include <cstring>

void FakeSource::push(std::vector<int16_t> chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunks_.push_back(std::move(chunk));
  changed_.notify_all();
}

bool FakeSource::wait_readable(int, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto readable = [this] { return started_ && !chunks_.empty(); };
  // The wake flag is consumed here, so a wake_reader call made before anyone waits ends the next
  // wait at once. The result says only whether a chunk is readable, so a wake-up or a timeout with
  // nothing queued gives false.
  changed_.wait_for(lock, timeout, [&] { return woken_ || readable(); });
  woken_ = false;
  return readable();
}

void FakeSource::wake_reader() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

// The notify lets a reader already waiting on queued chunks see them as readable once started.
bool FakeSource::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  ++starts_;
  changed_.notify_all();
  return true;
}

void FakeSource::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  ++stops_;
}

int FakeSource::read(unsigned char* out, int size, int* got) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (got) *got = 0;
  // Like a real source, a stopped one gives nothing; what is queued waits
  // for the next start.
  if (!started_ || chunks_.empty()) {
    ++empty_reads_;
    return 0;
  }
  // The chunk is taken whole even when `size` is smaller: with 200 bytes queued and size 150, 150
  // bytes are copied and the other 50 are gone.
  std::vector<int16_t> chunk = std::move(chunks_.front());
  chunks_.pop_front();
  const int bytes = static_cast<int>(chunk.size() * sizeof(int16_t));
  std::memcpy(out, chunk.data(), std::min(bytes, size));
  if (got) *got = std::min(bytes, size);
  return 0;
}

int FakeSource::starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int FakeSource::stops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

int FakeSource::empty_reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return empty_reads_;
}

int FakeEncoder::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++opens_;
  // A failed open keeps the earlier samples; a successful one clears them, so each recording
  // starts empty.
  open_ = open_result_ == 0;
  if (open_) samples_.clear();
  changed_.notify_all();
  return open_result_;
}

int FakeEncoder::encode(const void* data, int bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto* samples = static_cast<const int16_t*>(data);
  // Only whole samples are kept: bytes / 2 of them, so an odd last byte is ignored.
  samples_.insert(samples_.end(), samples, samples + bytes / 2);
  changed_.notify_all();
  return 0;
}

int FakeEncoder::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++closes_;
  open_ = false;
  changed_.notify_all();
  return close_result_;
}

int FakeEncoder::duration() {
  std::lock_guard<std::mutex> lock(mutex_);
  // 16 kHz means 16 samples per millisecond: 32000 samples give 2000 ms.
  return static_cast<int>(samples_.size() / 16);
}

bool FakeEncoder::writes_to(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ && file_settings().path == path;
}

std::vector<int16_t> FakeEncoder::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

int FakeEncoder::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int FakeEncoder::closes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closes_;
}

bool FakeEncoder::wait_for(const std::function<bool(const std::vector<int16_t>&)>& pred) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked first and after each notify; after 10 s its last value is returned.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(samples_); });
}
