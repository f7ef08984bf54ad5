// The speech-segment recorder: during a recording, a snapshot of the
// presentation after each page turn, kept when the slide has changed.
#include <opencv2/imgcodecs.hpp>

#include <deque>
#include <iostream>
#include <mutex>
#include <optional>

#include "audio/capture/cm_thread.h"
#include "audio/slides/slide_capture.h"
#include "audio/slides/slide_compare.h"
#include "audio/slides/snapshot_folder.h"
#include "audio/slides/snapshot_name.h"
#include "audio/tovin_vad_recoder.h"
#include "log/log_line.h"
#include "util/compact_json.h"

namespace {

// The monitor asked for: the second, where a presentation usually runs
// beside the presenter's own screen; the presentation window, when there
// is one, decides.
constexpr int kSlideMonitor = 2;
constexpr uint32_t kStablePauseMs = 100;
// The quality GDI+'s JPEG encoder uses unless told otherwise.
constexpr int kJpegQuality = 75;
// Page turns come at least 500 ms apart and a snapshot takes a fraction of
// a second on a still screen (3 s at most while it moves), so more than a
// few waiting requests means the snapshots have fallen behind; the oldest
// waiting one is dropped.
constexpr size_t kMaxWaitingRequests = 4;

// One series of snapshots: those of one recording, into one folder.
struct Series {
  uint64_t number = 0;
  std::shared_ptr<SnapshotFolder> folder;  // null when it could not be made
  bool compress = true;
};

struct Request {
  int time = 0;
  bool fine = false;
  Series series;
};

// The recorder's thread (CCmThread) runs the requests one after another:
// two snapshots never share the slide state at once.
class VADRecorder final : public TovinVADRecoder, private CCmThread {
 public:
  VADRecorder(platform::Env& env, std::unique_ptr<platform::ScreenReader> screen)
      : env_(env), screen_(std::move(screen)) {}

  ~VADRecorder() override { stop_thread(kInfinite); }

  void set_dir(const std::string& folder, bool compress) override {
    std::shared_ptr<SnapshotFolder> snapshots = SnapshotFolder::open(folder + "/vad");
    std::lock_guard<std::mutex> lock(mutex_);
    series_ = Series{series_.number + 1, std::move(snapshots), compress};
  }

  bool snapshot(int time, bool fine) override {
    if (!screen_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.size() >= kMaxWaitingRequests) {
      LogLine(kLogWarning) << "slide snapshots fall behind: dropped the one asked for at "
                           << waiting_.front().time << " ms";
      waiting_.pop_front();
    }
    waiting_.push_back(Request{time, fine, series_});
    if (worker_busy_) return true;
    // A run that has just found nothing more to do may not have ended yet.
    stop_thread(kInfinite);
    worker_busy_ = start_thread();
    if (!worker_busy_) waiting_.clear();
    return worker_busy_;
  }

  void set_callback(Callback callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }

 private:
  void run() override {
    while (std::optional<Request> request = next_request()) {
      try {
        take(*request);
      } catch (const std::exception& e) {
        // Ends this snapshot; those waiting are still taken.
        std::cerr << e.what() << std::endl;
      }
    }
  }

  std::optional<Request> next_request() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty() || stop_requested()) {
      worker_busy_ = false;
      return std::nullopt;
    }
    Request request = waiting_.front();
    waiting_.pop_front();
    return request;
  }

  void take(const Request& request) {
    // A snapshot that has nowhere to go is not taken: it would count as
    // saved without a file.
    if (!request.series.folder) return;
    const std::string name = snapshot_name(env_.local_time());
    std::optional<cv::Mat> thumbnail = capture_and_save(request, name);
    if (!thumbnail) return;
    // A snapshot counts only with its index line: without one, the client
    // is not told and the slide is not the last one kept.
    Json::Value line;
    line["thumbname"] = name;
    line["time"] = request.time;
    if (!request.series.folder->append_index_line(compact_json_line(line))) {
      request.series.folder->remove_file(name);
      LogLine(kLogError) << "slide snapshots: cannot add " << name << " to "
                         << SnapshotFolder::kIndexFile << "; the snapshot is not kept";
      return;
    }
    saved_series_ = request.series.number;
    saved_thumbnail_ = std::move(*thumbnail);
    Callback callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = callback_;
    }
    if (callback) callback(request.time, name);
  }

  // The slide now on screen, written as `name` when it differs from the last
  // one kept in this series; its thumbnail when it was written.
  std::optional<cv::Mat> capture_and_save(const Request& request, const std::string& name) {
    const std::optional<platform::ScreenRect> monitor =
        choose_monitor(screen_->monitors(), kSlideMonitor, screen_->presentation_window());
    if (!monitor) return std::nullopt;
    SlideCapture slide = capture_still_monitor(*screen_, *monitor, request.series.compress,
                                               [this] { env_.sleep_ms(kStablePauseMs); });
    if (slide.empty()) return std::nullopt;
    if (saved_series_ == request.series.number) {
      const int distance = slide_distance(slide.thumbnail, saved_thumbnail_, kVisibleChange);
      std::cout << "distance:" << distance << std::endl;
      if (!slide_changed(distance, request.fine)) return std::nullopt;
    }
    std::vector<uint8_t> jpeg;
    if (!cv::imencode(".jpg", slide.picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality}) ||
        !request.series.folder->write_new_file(name, jpeg)) {
      LogLine(kLogError) << "slide snapshots: cannot write " << name;
      return std::nullopt;
    }
    return std::move(slide.thumbnail);
  }

  platform::Env& env_;
  const std::unique_ptr<platform::ScreenReader> screen_;

  std::mutex mutex_;  // guards what follows up to the slide state
  Series series_;
  std::deque<Request> waiting_;
  bool worker_busy_ = false;  // a run is under way and will take what waits
  Callback callback_;

  // The slide state: the thumbnail of the last snapshot saved and its
  // series (0: none). Snapshot thread only.
  uint64_t saved_series_ = 0;
  cv::Mat saved_thumbnail_;
};

}  // namespace

std::unique_ptr<TovinVADRecoder> create_vad_recorder(platform::Env& env) {
  std::string why_not;
  // Without a screen there is nothing to snapshot; the service has said
  // why in its log already (the desktop it could not open).
  return std::make_unique<VADRecorder>(env, env.open_screen(&why_not));
}
