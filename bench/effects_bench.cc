// The effect programs on an X display without a compositing manager:
//  - the spotlight's time from its start to the darkened desktop on the
//    screen (the target: under 100 ms on 1920 × 1080), beside what building
//    the darkened picture pixel by pixel in the client (XGetPixel and
//    XPutPixel, as the spotlight used to) costs alone;
//  - the magnifier's processor share while the cursor moves (the target:
//    under 5 % of a core), as the counter "cpu_percent".
//
// Needs an X display with a 1920 × 1080 screen and no compositor, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/effects_bench
// The desktop is painted with vertical stripes first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Display* g_display = nullptr;  // the benchmark's own connection, painted with

constexpr unsigned long kWhite = 0xffffff, kStripe = 0x2050a0;

// Paints the root with stripes 8 pixels wide, white first.
void paint_desktop() {
  const Window root = DefaultRootWindow(g_display);
  const Pixmap tile =
      XCreatePixmap(g_display, root, 16, 1, unsigned(DefaultDepth(g_display, DefaultScreen(g_display))));
  GC gc = XCreateGC(g_display, tile, 0, nullptr);
  XSetForeground(g_display, gc, kWhite);
  XFillRectangle(g_display, tile, gc, 0, 0, 8, 1);
  XSetForeground(g_display, gc, kStripe);
  XFillRectangle(g_display, tile, gc, 8, 0, 8, 1);
  XSetWindowBackgroundPixmap(g_display, root, tile);
  XClearWindow(g_display, root);
  XFreeGC(g_display, gc);
  XFreePixmap(g_display, tile);
  XWarpPointer(g_display, None, root, 0, 0, 0, 0, 960, 540);
  XSync(g_display, False);
}

unsigned long pixel_at(int x, int y) {
  XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

pid_t start(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  argv[0] = std::string(ZELPRA_BIN_DIR) + "/" + argv[0];
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Waits up to 5 s until (x, y) shows `rgb`; false when it does not.
bool wait_pixel(int x, int y, unsigned long rgb) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (pixel_at(x, y) != rgb) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// Processor time of `pid` so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

void BM_SpotlightStartToVisible(benchmark::State& state) {
  const unsigned long darkened = (kWhite & 0xff) * 89 / 255 * 0x010101;
  for (auto _ : state) {
    const auto started = Clock::now();
    const pid_t spot = start({"zelpra_spot", "1"});
    const bool shown = spot > 0 && wait_pixel(4, 4, darkened);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    if (spot > 0) end(spot);
    if (!shown || !wait_pixel(4, 4, kWhite)) {
      state.SkipWithError("the spotlight did not show, or did not go");
      break;
    }
  }
}

// The anchor: the darkened picture built the way the spotlight used to,
// pixel by pixel through XGetPixel and XPutPixel, and put into a pixmap.
void BM_FormerPixelByPixelDarkening(benchmark::State& state) {
  const int screen = DefaultScreen(g_display);
  const Window root = DefaultRootWindow(g_display);
  const int width = DisplayWidth(g_display, screen), height = DisplayHeight(g_display, screen);
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return int(((pixel & mask) >> shift) * 255 / (mask >> shift));
  };
  const auto to_pixel = [](int value, unsigned long mask) {
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return ((unsigned long)(value) * (mask >> shift) / 255) << shift & mask;
  };
  for (auto _ : state) {
    XImage* image = XGetImage(g_display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        XPutPixel(image, x, y,
                  to_pixel(channel(p, image->red_mask) * 35 / 100, image->red_mask) |
                      to_pixel(channel(p, image->green_mask) * 35 / 100, image->green_mask) |
                      to_pixel(channel(p, image->blue_mask) * 35 / 100, image->blue_mask));
      }
    }
    const Pixmap pixmap = XCreatePixmap(g_display, root, unsigned(width), unsigned(height),
                                        unsigned(DefaultDepth(g_display, screen)));
    XPutImage(g_display, pixmap, DefaultGC(g_display, screen), image, 0, 0, 0, 0,
              unsigned(width), unsigned(height));
    XSync(g_display, False);
    XFreePixmap(g_display, pixmap);
    XDestroyImage(image);
  }
}

// The magnifier while the cursor circles the middle of the screen, a step
// every 10 ms; its processor time over the wall time, in per cent.
void BM_MagnifierWhileTheCursorMoves(benchmark::State& state) {
  const pid_t lens = start({"zelpra_magnifier"});
  if (lens <= 0) {
    state.SkipWithError("the magnifier did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Window root = DefaultRootWindow(g_display);
  double cpu = 0, wall = 0;
  int step = 0;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds(lens);
    const auto started = Clock::now();
    for (int i = 0; i < 200; ++i, ++step) {
      const double angle = step * 0.05;
      XWarpPointer(g_display, None, root, 0, 0, 0, 0, 960 + int(300 * std::cos(angle)),
                   540 + int(300 * std::sin(angle)));
      XFlush(g_display);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSync(g_display, False);
    wall += std::chrono::duration<double>(Clock::now() - started).count();
    cpu += cpu_seconds(lens) - cpu_before;
  }
  end(lens);
  state.counters["cpu_percent"] = wall > 0 ? 100 * cpu / wall : 0;
}

}  // namespace

BENCHMARK(BM_SpotlightStartToVisible)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_FormerPixelByPixelDarkening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MagnifierWhileTheCursorMoves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    std::fprintf(stderr, "effects_bench: no X display (run it under xvfb-run)\n");
    return 1;
  }
  paint_desktop();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(g_display);
  return 0;
}
