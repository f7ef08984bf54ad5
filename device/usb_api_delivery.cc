// Routing of reports and PCM frames to the registered listeners, and the
// audio thread that makes the frames.
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/audio_block_assembler.h"
#include "device/bounded_lock.h"
#include "device/usb_api.h"
#include "log/log_line.h"

namespace {
constexpr int kNotifyTries = 5;
constexpr int kMaxNotifyFailures = 100;
constexpr std::chrono::microseconds kNotifyPause{50};

void report_bad_block() {
  std::fputs("adpcm_decode_block() did not return expected value!\n", stdout);
  std::fputs("adpcm_decode_data error\n", stdout);
  std::fflush(stdout);
}
}  // namespace

// Each failed attempt at a registry lock adds one here, and the count is shared by the reader and
// audio threads. Every delivery that gets its lock resets it, so only more than 100 failures with
// no success between them end the process with 114.
void usb_api::on_notify_busy() {
  if (++notify_failures_ > kMaxNotifyFailures) {
    LogLine(kLogInfo) << "cannot notify! exit 114";
    env_.exit_process(114);
    return;
  }
  LogLine(kLogInfo) << "cannot notify!";
}

// The caller holds the lock of `listeners`. A bad record stops the loop, so records after it in
// key order miss this report. The listener's own mutex is held around push and notify, so an owner
// waiting on `key` with that mutex cannot miss the wake-up. The overflow count is read under that
// mutex but logged after it is released. The return counts every matching listener, even one whose
// push failed.
int usb_api::deliver_to(const ListenerMap& listeners, const uint8_t* bytes, size_t size,
                        uint32_t kind) {
  int delivered = 0;
  for (const auto& [key, listener] : listeners) {
    if (!key || !listener || !listener->mutex) {
      LogLine(kLogInfo) << "condition variable error!";
      break;
    }
    if (kind != kListenerBroadcast && listener->kind != kind) continue;
    uint64_t overflows = 0;
    {
      std::lock_guard<std::mutex> lock(*listener->mutex);
      if (!listener->push(bytes, size)) overflows = listener->overflows();
      key->notify_all();
    }
    if (overflows) {
      LogLine(kLogInfo) << "hid listener queue full, kind " << listener->kind << " dropped "
                        << overflows;
    }
    ++delivered;
  }
  return delivered;
}

void usb_api::deliver_general(const uint8_t (&report)[kHidReportSize]) {
  // The kind comes from the report's first byte. A broadcast kind reaches every general listener;
  // any other kind reaches only listeners of that kind.
  const uint32_t kind = listener_kind_of(report[0]);
  auto lock = lock_with_retries(general_mutex_, kNotifyTries, kNotifyPause,
                                [this] { on_notify_busy(); });
  if (!lock) return;
  notify_failures_ = 0;
  deliver_to(general_listeners_, report, kHidReportSize, kind);
}

void usb_api::deliver_audio(const uint8_t* frame) {
  int delivered = 0;
  {
    auto lock = lock_with_retries(audio_mutex_, kNotifyTries, kNotifyPause,
                                  [this] { on_notify_busy(); });
    if (!lock) return;
    notify_failures_ = 0;
    delivered = deliver_to(audio_listeners_, frame, kPcmFrameBytes, kListenerAudio);
  }
  // No audio listener took the frame, either because none is registered or because a bad record
  // came first. audio_wanted_ is cleared, so the reader then sends a stop for each further audio
  // report until an audio listener registers. This command goes out after audio_mutex_ is
  // released, as the lock order requires.
  if (delivered == 0) {
    LogLine(kLogInfo) << "no audio thread stop audio!-1";
    audio_wanted_ = false;
    send_command(stop_audio_command());
  }
}

bool usb_api::take_queued_reports(uint64_t generation, ReportBatch& batch) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  // A stop wins over queued reports: they stay unread, and the audio thread ends.
  queue_filled_.wait(lock, [&] { return data_queue1_.count > 0 || !should_run(generation); });
  if (!should_run(generation)) return false;
  std::memcpy(batch.reports, data_queue1_.reports, data_queue1_.count * kHidReportSize);
  batch.count = data_queue1_.count;
  data_queue1_.count = 0;
  return true;
}

void usb_api::audio_main(uint64_t generation) {
  // Reports are copied out to this batch, so the reader can queue more while the assembler works
  // without queue_mutex_. The assembler keeps its state across batches, so a block split between
  // two batches is still joined. Each run starts with a fresh assembler.
  auto working = std::make_unique<ReportBatch>();
  AudioBlockAssembler assembler;
  PcmFrame frame;
  while (take_queued_reports(generation, *working)) {
    for (int i = 0; i < working->count; ++i) {
      switch (assembler.feed(working->reports[i], frame)) {
        case BlockResult::kFrame:
          deliver_audio(frame.bytes);
          break;
        // A bad block is reported on standard output and dropped; assembly goes on with the next
        // report.
        case BlockResult::kBadBlock:
          report_bad_block();
          break;
        case BlockResult::kPending:
          break;
      }
    }
    working->count = 0;
  }
}
