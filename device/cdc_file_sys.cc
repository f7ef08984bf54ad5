#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/cdc_exchange.h"
#include "device/cdc_file_sys_impl.h"
#include "device/cdc_results.h"
#include "device/local_file.h"

using cdc_frames::Frame;
using cdc_frames::Request;
using pen_protocol::StoreOp;

namespace {

// The failure that stops `request` before anything is sent, or 0.
int refusal(ITovinCDCApi* api, const Request& request) {
  if (!cdc_frames::fits(request)) return cdc_results::kPathTooLong;
  if (api->open_port() != 0) return cdc_results::kOpenFailure;
  return 0;
}

}  // namespace

cdc_file_sys::cdc_file_sys(ITovinCDCApi* api, Pause pause) : api_(api), pause_(std::move(pause)) {}

void cdc_file_sys::sleep_for_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<Frame> cdc_file_sys::ask(const Request& request) {
  CdcExchange exchange(api_);
  if (!exchange.send_request(request)) return std::nullopt;
  return exchange.await_reply();
}

int32_t cdc_file_sys::read_chunk(uint8_t* buffer, int32_t start, int32_t size,
                                 const std::string& path) {
  const Request request = cdc_frames::read_request(path, start, size);
  if (refusal(api_, request) != 0) return 0;
  CdcExchange exchange(api_);
  if (!exchange.send_request(request)) return 0;
  const size_t capacity = size > 0 ? static_cast<size_t>(size) : 0;
  size_t filled = 0;
  const auto reply = exchange.collect([&](const Frame& data) {
    const size_t count = std::min(cdc_frames::data_length(data), capacity - filled);
    if (count > 0) std::memcpy(buffer + filled, cdc_frames::data_bytes(data), count);
    filled += count;
  });
  return reply ? cdc_frames::transfer_reply(*reply).size : 0;
}

int cdc_file_sys::write_chunk(const uint8_t* data, int32_t start, int32_t size,
                              const std::string& path, uint8_t flag) {
  const Request request = cdc_frames::write_request(path, start, size, flag);
  if (refusal(api_, request) != 0) return -1;
  CdcExchange exchange(api_);
  if (exchange.send_request(request) &&
      exchange.send_data(data, size > 0 ? static_cast<size_t>(size) : 0) && exchange.send_end()) {
    exchange.await_reply();
  }
  return 0;
}

std::string cdc_file_sys::download(const std::string& device_path, const std::string& local_path) {
  const Request request = cdc_frames::read_request(device_path, 0, pen_protocol::kReadToEnd);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  const LocalFile file = open_local_file(local_path, "wb");
  if (!file) return cdc_results::failure(cdc_results::kLocalFileMissing);
  CdcExchange exchange(api_);
  if (!exchange.send_request(request)) return "";
  const auto reply = exchange.collect([&](const Frame& data) {
    std::fwrite(cdc_frames::data_bytes(data), 1, cdc_frames::data_length(data), file.get());
  });
  return reply ? cdc_results::success(cdc_results::transfer_data(cdc_frames::transfer_reply(*reply)))
               : "";
}

std::string cdc_file_sys::path_command(StoreOp operation, const std::string& path) {
  const Request request = cdc_frames::path_request(operation, path);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  const auto reply = ask(request);
  return reply ? cdc_results::success(cdc_results::path_data(cdc_frames::path_reply(*reply))) : "";
}

std::string cdc_file_sys::path_command_5(const std::string& path) {
  return path_command(StoreOp::kRemove, path);
}

std::string cdc_file_sys::path_command_4(const std::string& path) {
  return path_command(StoreOp::kMakeFolder, path);
}

std::string cdc_file_sys::file_info(const std::string& path) {
  const Request request = cdc_frames::path_request(StoreOp::kInfo, path);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  const auto reply = ask(request);
  return reply ? cdc_results::success(cdc_results::info_data(cdc_frames::info_reply(*reply))) : "";
}

std::string cdc_file_sys::path_pair_command(const std::string& first, const std::string& second) {
  const Request request = cdc_frames::pair_request(first, second);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  const auto reply = ask(request);
  return reply ? cdc_results::success(cdc_results::pair_data(cdc_frames::pair_reply_code(*reply)))
               : "";
}

std::string cdc_file_sys::list_folder(const std::string& path) {
  const Request request = cdc_frames::path_request(StoreOp::kList, path);
  if (const int code = refusal(api_, request)) return cdc_results::failure(code);
  CdcExchange exchange(api_);
  std::vector<cdc_frames::Entry> entries;
  std::optional<Frame> reply;
  if (exchange.send_request(request)) {
    reply = exchange.collect(
        [&](const Frame& data) { entries.push_back(cdc_frames::listing_entry(data)); });
  }
  const cdc_frames::PathReply header = reply ? cdc_frames::path_reply(*reply) : cdc_frames::PathReply{};
  return cdc_results::success(cdc_results::listing_data(header, entries));
}

std::string cdc_file_sys::read_text(const std::string& path) {
  const Request request = cdc_frames::read_request(path, 0, pen_protocol::kReadToEnd);
  if (refusal(api_, request) != 0) return "";
  CdcExchange exchange(api_);
  if (!exchange.send_request(request)) return "";
  std::string text;
  exchange.collect([&](const Frame& data) {
    text.append(reinterpret_cast<const char*>(cdc_frames::data_bytes(data)),
                cdc_frames::data_length(data));
  });
  return text;
}

bool cdc_file_sys::is_available() { return api_->open_port() == 0; }
