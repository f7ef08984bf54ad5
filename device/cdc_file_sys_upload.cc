// The operations that carry a local file to the device.
#include <algorithm>
#include <iostream>
#include <limits>

#include "device/cdc_exchange.h"
#include "device/cdc_file_sys_impl.h"
#include "device/cdc_results.h"
#include "device/local_file.h"

using cdc_frames::Frame;
using cdc_frames::Request;

namespace {

// A write that replaces the device file, creating it when missing.
Request replacing_write(const std::string& device_path) {
  // The size of 0 here is only a placeholder: both callers set request.size from the local file
  // before anything is sent.
  return cdc_frames::write_request(device_path, pen_protocol::kReplaceFile, 0,
                                   pen_protocol::kCreateMissing);
}

std::string transfer_success(const Frame& reply) {
  return cdc_results::success(cdc_results::transfer_data(cdc_frames::transfer_reply(reply)));
}

}  // namespace

std::optional<Frame> cdc_file_sys::send_file(CdcExchange& exchange, const Request& request,
                                             std::FILE* file,
                                             const std::function<void()>& after_frame) {
  if (!exchange.send_request(request)) return std::nullopt;
  uint8_t piece[pen_protocol::kMaxFrameData];
  // No more than announced, even when the file grows while it is read.
  size_t left = request.size > 0 ? static_cast<size_t>(request.size) : 0;
  while (exchange.usable() && left > 0) {
    // Each read takes at most one frame's data and at most what is left. A file that shrinks ends
    // the loop at count 0, and the end frame still goes out after fewer bytes than were announced.
    const size_t count = std::fread(piece, 1, std::min(sizeof piece, left), file);
    if (count == 0) break;
    // send_data()'s result is not checked here. A failed write shows in usable() at the next loop
    // test, and after_frame still runs for this piece.
    exchange.send_data(piece, count);
    left -= count;
    after_frame();
  }
  // send_end() fails on an exchange that has already failed, so a broken write skips the reply
  // wait.
  if (!exchange.send_end()) return std::nullopt;
  return exchange.await_reply();
}

std::string cdc_file_sys::send_local_file(const Request& request, const std::string& local_path,
                                          const std::function<void()>& after_frame,
                                          const std::string& without_reply) {
  // Callers have already checked the path. The port is opened before the file, and the exchange is
  // constructed only once both have succeeded.
  if (api_->open_port() != 0) return cdc_results::failure(cdc_results::kOpenFailure);
  const LocalFile file = open_local_file(local_path, "rb");
  if (!file) return cdc_results::failure(cdc_results::kLocalFileMissing);
  CdcExchange exchange(api_, limits_);
  if (!exchange.granted()) return cdc_results::failure(cdc_results::kPortBusy);
  const auto reply = send_file(exchange, request, file.get(), after_frame);
  return reply ? transfer_success(*reply) : without_reply;
}

std::string cdc_file_sys::upload(const std::string& device_path, const std::string& local_path) {
  Request request = replacing_write(device_path);
  if (!cdc_frames::fits(request)) return cdc_results::failure(cdc_results::kPathTooLong);
  // The size is printed before any check, so a missing file is printed too. Any size below 1 then
  // fails as kLocalFileMissing.
  const int64_t size = local_file_size(local_path);
  std::cout << "size=" << size << std::endl;
  if (size < 1) return cdc_results::failure(cdc_results::kLocalFileMissing);
  // The announced size goes in a 32-bit field, so anything larger fails with kLocalFileTooBig.
  if (size > std::numeric_limits<int32_t>::max()) {
    return cdc_results::failure(cdc_results::kLocalFileTooBig);
  }
  request.size = static_cast<int32_t>(size);
  return send_local_file(request, local_path, [] {},
                         cdc_results::failure(cdc_results::kUploadError));
}

std::string cdc_file_sys::upload_paced(const std::string& device_path,
                                       const std::string& local_path, int frames_per_pause,
                                       int pause_ms) {
  Request request = replacing_write(device_path);
  if (!cdc_frames::fits(request)) return cdc_results::failure(cdc_results::kPathTooLong);
  const LocalFileLookup local = look_up_local_file(local_path);
  if (local.failure != 0) return cdc_results::failure(local.failure);
  request.size = local.size;
  // The counter climbs by two, so the pause comes about every
  // frames_per_pause / 2 frames; the pen's firmware is tuned to that pace.
  int counter = 0;
  return send_local_file(request, local_path, [&] {
    // Example with frames_per_pause 10: over five frames the counter goes 2, 4, 6, 8, 10, and the
    // sixth frame pauses and resets it, so a pause follows every sixth frame. With
    // frames_per_pause of 1 or less, every frame pauses.
    if (counter + 1 < frames_per_pause) {
      counter += 2;
      return;
    }
    // A pause_ms of 0 or less resets the counter without pausing. The pause goes through the
    // injected pause_, not straight to a sleep.
    if (pause_ms > 0) pause_(pause_ms);
    counter = 0;
  }, "");
}

std::string cdc_file_sys::send_raw(const std::string& local_path) {
  const LocalFileLookup local = look_up_local_file(local_path);
  if (local.failure != 0) return cdc_results::failure(local.failure);
  // The local file is looked up before the port is opened.
  if (api_->open_port() != 0) return cdc_results::failure(cdc_results::kOpenFailure);
  const LocalFile file = open_local_file(local_path, "rb");
  if (!file) return cdc_results::failure(cdc_results::kLocalFileMissing);
  // There is no CdcExchange here, so frames, sequence numbers and the port's queue are all
  // bypassed.
  uint8_t piece[pen_protocol::kFrameSize];
  for (size_t count; (count = std::fread(piece, 1, sizeof piece, file.get())) > 0;) {
    // The first short or failed write stops the copy, yet the result stays empty: a failed write
    // is not reported.
    if (api_->write(piece, count) != static_cast<int>(count)) break;
  }
  return "";
}
