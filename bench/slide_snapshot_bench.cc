// A slide snapshot's own work on a 1920 × 1080 screen — capture (MIT-SHM),
// slide comparison, JPEG at quality 75 and the file — beside the same
// capture written as a JPEG by ImageMagick's `import -window root`, in one
// run. The comparison (thumbnail and distance, what every snapshot and
// every look of the stability wait costs) stands beside the slide hash it
// replaced, kept here as that anchor. The stability wait's 100 ms pauses
// are not counted: they are a wait, not work; its looks are (BM_StillLook).
//
// Needs an X display with a 1920 × 1080 screen, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/slide_snapshot_bench
// The screen is painted with a picture of text-like detail first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/slides/slide_capture.h"
#include "audio/slides/slide_compare.h"
#include "audio/slides/snapshot_folder.h"
#include "platform/linux/backends.h"

extern char** environ;

namespace {

const platform::ScreenRect kScreen{0, 0, 1920, 1080};

// A folder of the benchmark's own (0700, made anew), where the snapshots'
// files and ImageMagick's go; removed with what is in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/zelpra-slide-bench-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    unlink((path_ + "/" + kSlideFile).c_str());
    unlink((path_ + "/" + kImportFile).c_str());
    rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  static constexpr const char* kSlideFile = "slide.jpg";
  static constexpr const char* kImportFile = "import.jpg";

 private:
  std::string path_;
};

// Paints the root window with bands of colour and rows of small marks, so
// that the JPEG encoder has a slide's kind of detail to work on. The
// connection returned must stay open: a server that loses its last client
// starts afresh, with a blank screen.
Display* paint_slide() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const int screen = DefaultScreen(display);
  const int width = kScreen.width(), height = kScreen.height();
  char* pixels = static_cast<char*>(std::malloc(size_t(width) * height * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool mark = (y / 24) % 2 == 1 && (x / 9 + y / 48) % 5 != 0 && (x % 9) < 6 && (y % 24) < 16;
      const uint32_t band = 0x203040u + uint32_t(y * 0x70 / height) * 0x010101u;
      const uint32_t colour = mark ? 0xf0f0f0u : band + uint32_t(x * 0x40 / width);
      std::memcpy(pixels + (size_t(y) * width + x) * 4, &colour, 4);
    }
  }
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, pixels,
                               unsigned(width), unsigned(height), 32, 0);
  const Window root = RootWindow(display, screen);
  XPutImage(display, root, DefaultGC(display, screen), image, 0, 0, 0, 0, unsigned(width),
            unsigned(height));
  XSync(display, False);
  XDestroyImage(image);
  return display;
}

std::unique_ptr<platform::ScreenReader> open_screen() {
  const char* display = std::getenv("DISPLAY");
  std::string why_not;
  auto screen = display ? platform::open_x11_screen(display, &why_not) : nullptr;
  if (!screen) std::fprintf(stderr, "%s\n", why_not.c_str());
  return screen;
}

// The slide hash the comparison replaced: a bilinear shrink to 8 × 8 grey,
// the DCT, its coefficients saturated to 0..255 and set against their mean.
uint64_t former_slide_hash(const cv::Mat& image) {
  cv::Mat small, grey, real, coefficients, bytes;
  cv::resize(image, small, cv::Size(8, 8), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(real, CV_32F, 1, 0);
  cv::dct(real, coefficients);
  coefficients.convertTo(bytes, CV_8U);
  const float mean = float(cv::sum(bytes)[0]) * 0.015625f;
  uint64_t hash = 0;
  for (int bit = 0; bit < 64; ++bit) {
    if (bytes.at<uint8_t>(bit / 8, bit % 8) >= mean) hash |= uint64_t(1) << bit;
  }
  return hash;
}

void BM_CaptureCompareJpeg(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  ScratchFolder scratch;
  const std::shared_ptr<SnapshotFolder> folder =
      scratch.made() ? SnapshotFolder::open(scratch.path()) : nullptr;
  if (!folder) {
    state.SkipWithError("no scratch folder");
    return;
  }
  cv::Mat saved = slide_thumbnail(capture_monitor(*screen, kScreen, true));
  for (auto _ : state) {
    const cv::Mat slide = capture_monitor(*screen, kScreen, true);
    cv::Mat thumbnail = slide_thumbnail(slide);
    benchmark::DoNotOptimize(slide_distance(thumbnail, saved, kVisibleChange));
    saved = std::move(thumbnail);
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", slide, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75});
    // A new file each time, as a snapshot writes; the one before goes
    // (a cheap unlink, counted).
    unlink((scratch.path() + "/" + ScratchFolder::kSlideFile).c_str());
    if (!folder->write_new_file(ScratchFolder::kSlideFile, jpeg)) {
      state.SkipWithError("cannot write the file");
      break;
    }
  }
}

void BM_CaptureOnly(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(screen->capture(kScreen));
}

// The comparison of a snapshot with the last one saved: the thumbnail of
// the new capture and the distance.
void BM_Comparison(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  const cv::Mat slide = capture_monitor(*screen, kScreen, true);
  const cv::Mat saved = slide_thumbnail(slide);
  for (auto _ : state) {
    benchmark::DoNotOptimize(slide_distance(slide_thumbnail(slide), saved, kVisibleChange));
  }
}

// The anchor: what the slide hash of the same capture cost.
void BM_FormerSlideHash(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  const cv::Mat slide = capture_monitor(*screen, kScreen, true);
  for (auto _ : state) benchmark::DoNotOptimize(former_slide_hash(slide));
}

// One look of the stability wait: a capture, its thumbnail, and the test
// against the look before.
void BM_StillLook(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  cv::Mat before = slide_thumbnail(capture_monitor(*screen, kScreen, true));
  for (auto _ : state) {
    cv::Mat now = slide_thumbnail(capture_monitor(*screen, kScreen, true));
    benchmark::DoNotOptimize(slide_still(before, now));
    before = std::move(now);
  }
}

void BM_JpegOnly(benchmark::State& state) {
  auto screen = open_screen();
  if (!screen) {
    state.SkipWithError("no X display");
    return;
  }
  const cv::Mat slide = capture_monitor(*screen, kScreen, true);
  for (auto _ : state) {
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", slide, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75});
    benchmark::DoNotOptimize(jpeg.data());
  }
}

// ImageMagick's screen grab to a JPEG of the same quality, a process per
// grab as a user would run it.
void BM_ImageMagickImport(benchmark::State& state) {
  ScratchFolder scratch;
  if (!scratch.made()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string path = scratch.path() + "/" + ScratchFolder::kImportFile;
  std::vector<std::string> argv = {"import", "-window", "root", "-quality", "75", path};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, args.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ImageMagick's import did not run");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_CaptureCompareJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Comparison)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FormerSlideHash)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StillLook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Display* painted = paint_slide();
  if (!painted) {
    std::fprintf(stderr, "slide_snapshot_bench: no X display (run it under xvfb-run)\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(painted);
  return 0;
}
