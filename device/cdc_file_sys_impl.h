#pragma once
#include <cstdio>
#include <functional>
#include <optional>

#include "device/cdc_api.h"
#include "device/cdc_file_sys.h"
#include "device/cdc_frames.h"

// The file store, over the channel it is given. Holds nothing but its
// channel and its pause: every method is safe from any thread.
class cdc_file_sys final : public ITovinCDCFileSys {
 public:
  // How upload_paced pauses; the default sleeps.
  using Pause = std::function<void(int milliseconds)>;
  explicit cdc_file_sys(ITovinCDCApi* api, Pause pause = sleep_for_ms);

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
  // Sends a request without data and returns its reply, if one came.
  std::optional<cdc_frames::Frame> ask(const cdc_frames::Request& request);
  std::string path_command(pen_protocol::StoreOp operation, const std::string& path);
  // Sends `file` as data frames of a write request and returns the reply;
  // after every frame `after_frame` runs.
  std::optional<cdc_frames::Frame> send_file(const cdc_frames::Request& request,
                                             std::FILE* file,
                                             const std::function<void()>& after_frame);

  ITovinCDCApi* const api_;
  const Pause pause_;
};
