/*
 * Carries out the file store's operations. Each one builds a Request, runs refusal() to check that
 * the path fits and the port opens, then constructs a CdcExchange, which holds the port until the
 * method returns. It sends the frames and turns the reply or transfer into a cdc_results text or a
 * plain value. The read-type operations share collect_read(), which keeps the data within what the
 * reply announced and a cap, and passes each piece to a sink that chooses where the bytes go.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/cdc_file_sys_impl.h"
#include "device/cdc_results.h"
#include "device/local_file.h"

using cdc_frames::Frame;
using cdc_frames::Request;
using pen_protocol::StoreOp;
using FrameUse = CdcExchange::FrameUse;

namespace {

// The failure that stops `request` before anything is sent, or 0.
int refusal(ITovinCDCApi* api, const Request& request) {
  // The path is checked before the port is opened, so a path that is too long opens nothing.
  if (!cdc_frames::fits(request)) return cdc_results::kPathTooLong;
  if (api->open_port() != 0) return cdc_results::kOpenFailure;
  return 0;
}

// The frames that carry `bytes` of data, and the end frame.
size_t frames_for(size_t bytes) {
  // Rounds up to whole frames and adds the end frame. Example with a kMaxFrameData of 508: 1000
  // bytes give 2 data frames plus the end frame, 3 in all, and 0 bytes give only the end frame, 1.
  return (bytes + pen_protocol::kMaxFrameData - 1) / pen_protocol::kMaxFrameData + 1;
}

}  // namespace

cdc_file_sys::cdc_file_sys(ITovinCDCApi* api, Pause pause, const CdcAnswerLimits& limits)
    : api_(api), pause_(std::move(pause)), limits_(limits) {}

void cdc_file_sys::sleep_for_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string cdc_file_sys::ask(const Request& request,
                              const std::function<Json::Value(const Frame&)>& describe) {
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  CdcExchange exchange(api_, limits_);
  if (!exchange.granted()) return cdc_results::failure(cdc_results::kPortBusy);
  // A request that could not be written leaves no reply to wait for, so the result is empty rather
  // than a failure code.
  if (!exchange.send_request(request)) return "";
  const auto reply = exchange.await_reply();
  return reply ? cdc_results::success(describe(*reply)) : "";
}

CdcExchange::Transfer cdc_file_sys::collect_read(CdcExchange& exchange, size_t cap,
                                                 const Sink& sink) {
  size_t expected = 0, received = 0;
  return exchange.collect(
      [&](const Frame& reply) {
        // A failed read may announce a negative size: no data then.
        const size_t announced =
            static_cast<size_t>(std::max<int32_t>(0, cdc_frames::transfer_reply(reply).size));
        // An announcement above cap makes collect() mark the transfer out of bounds, and expected
        // stays 0.
        if (announced > cap) return false;
        expected = announced;
        // The time limit grows only once the size is known, by the frames that size needs.
        exchange.allow_frames(frames_for(expected));
        return true;
      },
      [&](const Frame& data) {
        const size_t count = cdc_frames::data_length(data);
        if (count == 0) return FrameUse::kStray;
        // received never exceeds expected, so the subtraction cannot wrap. A data frame before the
        // reply meets expected 0 and is too much. Example: with expected 1000 and received 508, a
        // 508-byte frame is too much because only 492 remain.
        if (count > expected - received) return FrameUse::kTooMuch;
        sink(cdc_frames::data_bytes(data), count);
        received += count;
        return FrameUse::kTaken;
      });
}

int32_t cdc_file_sys::read_chunk(uint8_t* buffer, int32_t start, int32_t size,
                                 const std::string& path) {
  const Request request = cdc_frames::read_request(path, start, size);
  if (refusal(api_, request) != 0) return 0;
  CdcExchange exchange(api_, limits_);
  // There is no granted() check here: send_request() fails on an exchange that is not usable, so a
  // busy port also returns 0.
  if (!exchange.send_request(request)) return 0;
  const size_t capacity = size > 0 ? static_cast<size_t>(size) : 0;
  // A size of 0 gives cap 0, which refuses any announced data. Any negative size reads up to
  // max_file_bytes while capacity stays 0.
  const size_t cap = size >= 0 ? capacity : static_cast<size_t>(limits_.max_file_bytes);
  size_t filled = 0;
  const auto transfer = collect_read(exchange, cap, [&](const uint8_t* bytes, size_t count) {
    // Reading to the end (size -1) fills nothing: the buffer holds no byte.
    count = std::min(count, capacity - filled);
    if (count > 0) std::memcpy(buffer + filled, bytes, count);
    filled += count;
  });
  // The size returned is the reply's own field, not the clamped announcement, so a negative
  // announced size comes back as it is.
  if (transfer.out_of_bounds || !transfer.reply) return 0;
  return cdc_frames::transfer_reply(*transfer.reply).size;
}

int cdc_file_sys::write_chunk(const uint8_t* data, int32_t start, int32_t size,
                              const std::string& path, uint8_t flag) {
  const Request request = cdc_frames::write_request(path, start, size, flag);
  if (refusal(api_, request) != 0) return -1;
  CdcExchange exchange(api_, limits_);
  // A negative size sends no data frames, and each step stops at the first failed write.
  if (!exchange.send_request(request) ||
      !exchange.send_data(data, size > 0 ? static_cast<size_t>(size) : 0) ||
      !exchange.send_end()) {
    return -1;
  }
  // Waiting for the reply keeps the port held until the device answers or the bounds run out. The
  // reply's content is not reported, and 0 comes back even when no reply came.
  exchange.await_reply();
  return 0;
}

std::string cdc_file_sys::download(const std::string& device_path, const std::string& local_path) {
  const Request request = cdc_frames::read_request(device_path, 0, pen_protocol::kReadToEnd);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  // The path is checked and the port opened before the local file is opened with mode "wb". A busy
  // port after this point leaves that file opened with nothing written to it.
  const LocalFile file = open_local_file(local_path, "wb");
  if (!file) return cdc_results::failure(cdc_results::kLocalFileMissing);
  CdcExchange exchange(api_, limits_);
  if (!exchange.granted()) return cdc_results::failure(cdc_results::kPortBusy);
  if (!exchange.send_request(request)) return "";
  const auto transfer = collect_read(
      exchange, static_cast<size_t>(limits_.max_file_bytes),
      [&](const uint8_t* bytes, size_t count) { std::fwrite(bytes, 1, count, file.get()); });
  // Bounds are checked before the reply, so a reply that announces more than max_file_bytes gives
  // kAnswerOutOfBounds even though a reply came.
  if (transfer.out_of_bounds) return cdc_results::failure(cdc_results::kAnswerOutOfBounds);
  if (!transfer.reply) return "";
  return cdc_results::success(
      cdc_results::transfer_data(cdc_frames::transfer_reply(*transfer.reply)));
}

std::string cdc_file_sys::path_command_5(const std::string& path) {
  return ask(cdc_frames::path_request(StoreOp::kRemove, path), [](const Frame& reply) {
    return cdc_results::path_data(cdc_frames::path_reply(reply));
  });
}

std::string cdc_file_sys::path_command_4(const std::string& path) {
  return ask(cdc_frames::path_request(StoreOp::kMakeFolder, path), [](const Frame& reply) {
    return cdc_results::path_data(cdc_frames::path_reply(reply));
  });
}

std::string cdc_file_sys::file_info(const std::string& path) {
  return ask(cdc_frames::path_request(StoreOp::kInfo, path), [](const Frame& reply) {
    return cdc_results::info_data(cdc_frames::info_reply(reply));
  });
}

std::string cdc_file_sys::path_pair_command(const std::string& first, const std::string& second) {
  return ask(cdc_frames::pair_request(first, second), [](const Frame& reply) {
    return cdc_results::pair_data(cdc_frames::pair_reply_code(reply));
  });
}

std::string cdc_file_sys::list_folder(const std::string& path) {
  const Request request = cdc_frames::path_request(StoreOp::kList, path);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  CdcExchange exchange(api_, limits_);
  if (!exchange.granted()) return cdc_results::failure(cdc_results::kPortBusy);
  // A listing whose request could not even be written has listed nothing.
  if (!exchange.send_request(request)) return cdc_results::failure(cdc_results::kOpenFailure);
  // Leaves room for max_listing_entries data frames plus the end frame.
  exchange.allow_frames(limits_.max_listing_entries + 1);
  std::vector<cdc_frames::Entry> entries;
  const auto transfer = exchange.collect(
      [](const Frame&) { return true; },
      [&](const Frame& data) {
        // One entry past max_listing_entries fails the whole listing instead of being dropped.
        if (entries.size() >= limits_.max_listing_entries) return FrameUse::kTooMuch;
        entries.push_back(cdc_frames::listing_entry(data));
        return FrameUse::kTaken;
      });
  if (transfer.out_of_bounds) return cdc_results::failure(cdc_results::kAnswerOutOfBounds);
  const cdc_frames::PathReply header =
      transfer.reply ? cdc_frames::path_reply(*transfer.reply) : cdc_frames::PathReply{};
  return cdc_results::success(cdc_results::listing_data(header, entries));
}

std::string cdc_file_sys::read_text(const std::string& path) {
  const Request request = cdc_frames::read_request(path, 0, pen_protocol::kReadToEnd);
  if (refusal(api_, request) != 0) return "";
  CdcExchange exchange(api_, limits_);
  if (!exchange.send_request(request)) return "";
  std::string text;
  const auto transfer = collect_read(
      exchange, static_cast<size_t>(limits_.max_file_bytes),
      [&](const uint8_t* bytes, size_t count) {
        text.append(reinterpret_cast<const char*>(bytes), count);
      });
  // Without a reply, expected stays 0, so any data frame is too much and the text comes back
  // empty. Data frames of length 0 count as stray and add nothing.
  return transfer.out_of_bounds ? "" : text;
}

// open_port() returns 0 on success. This call opens the port if need be but takes no place in the
// port's queue.
bool cdc_file_sys::is_available() { return api_->open_port() == 0; }
