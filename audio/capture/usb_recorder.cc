#include "audio/capture/usb_recorder.h"

#include <iostream>
#include <system_error>
#include <vector>

#include "log/log_line.h"

namespace {

// Links the connection refused to unregister: it may still deliver into
// them, so they stay alive (and reachable) for the rest of the process.
template <class Link>
void keep_for_good(std::unique_ptr<Link> link) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<Link>>;
  std::lock_guard<std::mutex> lock(mutex);
  kept->push_back(std::move(link));
}

}  // namespace

CUSBRecorder::CUSBRecorder(ITovinUSBApi& api) : api_(api) {}

CUSBRecorder::~CUSBRecorder() {
  stop();
  std::lock_guard<std::mutex> lock(control_mutex_);
  join_collector();
  if (!registered_) return;
  unregister();
  if (registered_) keep_for_good(std::move(link_));
}

bool CUSBRecorder::start() {
  std::lock_guard<std::mutex> lock(control_mutex_);
  if (running_) return true;
  // The collector of the last run may still be unregistering the key; it
  // must be done before the key is registered again.
  join_collector();
  buffer_.locked([](CMemoryBuffer& buffer) { buffer.reserve(kInitialBytes); });
  {
    std::lock_guard<std::mutex> link_lock(link_->mutex);
    link_->listener.clear();
    running_ = true;
  }
  // Registered before the pen is asked to stream: frames that come with
  // nobody registered make the connection stop the stream again.
  api_.register_listener(&link_->key, &link_->listener);
  registered_ = true;
  api_.start_threads();
  api_.send_command(start_audio_command());
  try {
    collector_ = std::thread(&CUSBRecorder::collect, this);
  } catch (const std::system_error& e) {
    LogLine(kLogError) << "cannot start the sound collector: " << e.what();
    running_ = false;
    unregister();
    return false;
  }
  return true;
}

void CUSBRecorder::stop() {
  {
    // Cleared under the link's mutex, so the collector cannot miss it
    // between testing its wait predicate and starting to wait.
    std::lock_guard<std::mutex> lock(link_->mutex);
    running_ = false;
  }
  link_->key.notify_all();
  buffer_.locked([](CMemoryBuffer& buffer) { buffer.clear(); });
}

int CUSBRecorder::read(unsigned char* out, int size, int* got) {
  const LockedBuffer::ChunkRead chunk = buffer_.read_chunk(out, size, got);
  switch (chunk.outcome) {
    case LockedBuffer::Outcome::kTaken:
      empty_reads_ = 0;
      return chunk.buffered;
    case LockedBuffer::Outcome::kTooLittle:
      count_empty_read();
      return 0;
    case LockedBuffer::Outcome::kInvalid:
      break;
  }
  return -1;
}

void CUSBRecorder::count_empty_read() {
  // A stopped recorder has nothing to wake: the pen is not meant to stream.
  if (!running_) return;
  if (empty_reads_.fetch_add(1) + 1 != kMaxEmptyReads + 1) return;
  empty_reads_ = 0;
  std::cout << "so many blank!" << std::endl;
  api_.send_command(start_audio_command());
}

void CUSBRecorder::collect() {
  try {
    std::vector<HidDelivery> batch(HidListener::kCapacity);
    while (const size_t count = next_batch(batch.data())) {
      append_while_running(batch.data(), count);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  }
  unregister();
}

size_t CUSBRecorder::next_batch(HidDelivery* batch) {
  std::unique_lock<std::mutex> lock(link_->mutex);
  // The connection queues a frame and then notifies; waiting on the queue
  // rather than on the notification loses no frame and takes none twice.
  link_->key.wait(lock, [this] { return !running_ || link_->listener.pending() > 0; });
  if (!running_) return 0;
  size_t count = 0;
  while (count < HidListener::kCapacity && link_->listener.pop(batch[count])) ++count;
  return count;
}

void CUSBRecorder::append_while_running(const HidDelivery* batch, size_t count) {
  // Tested under the buffer lock: once stop has cleared the queue, frames
  // taken just before it cannot come back in.
  buffer_.locked([&](CMemoryBuffer& buffer) {
    if (!running_) return;
    for (size_t i = 0; i < count; ++i) buffer.append(batch[i].bytes, batch[i].size);
  });
}

void CUSBRecorder::join_collector() {
  if (collector_.joinable()) collector_.join();
}

void CUSBRecorder::unregister() {
  if (api_.unregister_listener(&link_->key)) registered_ = false;
}

std::unique_ptr<ITovinSoundRecorder> create_usb_sound_recorder(ITovinUSBApi& usb) {
  try {
    return std::make_unique<CUSBRecorder>(usb);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
