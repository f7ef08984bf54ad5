#pragma once
#include <json/value.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "device/cdc_answer_limits.h"
#include "device/cdc_api.h"
#include "device/cdc_exchange.h"
#include "device/cdc_file_sys.h"
#include "device/cdc_frames.h"

// The file store, over the channel it is given. Holds nothing but its
// channel, its pause and its limits: every method is safe from any thread.
class cdc_file_sys final : public ITovinCDCFileSys {
 public:
  // How upload_paced pauses; the default sleeps.
  using Pause = std::function<void(int milliseconds)>;
  explicit cdc_file_sys(ITovinCDCApi* api, Pause pause = sleep_for_ms,
                        const CdcAnswerLimits& limits = {});

  int32_t read_chunk(uint8_t* buffer, int32_t start, int32_t size,
                     const std::string& path) override;
  int write_chunk(const uint8_t* data, int32_t start, int32_t size, const std::string& path,
                  uint8_t flag) override;
  std::string download(const std::string& device_path, const std::string& local_path) override;
  std::string upload(const std::string& device_path, const std::string& local_path) override;
  std::string upload_paced(const std::string& device_path, const std::string& local_path,
                           int frames_per_pause, int pause_ms) override;
  std::string path_command_5(const std::string& path) override;
  std::string path_command_4(const std::string& path) override;
  std::string file_info(const std::string& path) override;
  std::string path_pair_command(const std::string& first, const std::string& second) override;
  std::string list_folder(const std::string& path) override;
  std::string read_text(const std::string& path) override;
  std::string send_raw(const std::string& local_path) override;
  bool is_available() override;

  static void sleep_for_ms(int milliseconds);

 private:
  using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
  // Sends a request without data and describes its reply's fields for the
  // success text.
  std::string ask(const cdc_frames::Request& request,
                  const std::function<Json::Value(const cdc_frames::Frame&)>& describe);
  // Gathers the data of a read whose request `exchange` has sent: at most
  // what its reply announced, and never more than `cap` bytes. Each data
  // frame's bytes go to `sink`.
  CdcExchange::Transfer collect_read(CdcExchange& exchange, size_t cap, const Sink& sink);
  // An upload once its local file has passed its checks: port, file,
  // exchange, data, reply; `without_reply` when no reply came.
  std::string send_local_file(const cdc_frames::Request& request, const std::string& local_path,
                              const std::function<void()>& after_frame,
                              const std::string& without_reply);
  // Sends at most request.size bytes of `file` as data frames of a write
  // request and returns the reply; after every frame `after_frame` runs.
  std::optional<cdc_frames::Frame> send_file(CdcExchange& exchange,
                                             const cdc_frames::Request& request,
                                             std::FILE* file,
                                             const std::function<void()>& after_frame);

  ITovinCDCApi* const api_;
  const Pause pause_;
  const CdcAnswerLimits limits_;
};
