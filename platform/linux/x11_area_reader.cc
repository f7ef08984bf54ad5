#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_screen_parts.h"

namespace platform {
namespace x11 {
namespace {

// Scales the channel of `pixel` under `mask` to 0..255.
uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255u / top);
}

// The usual layout of a 24-bit desktop: bytes blue, green, red, unused.
bool is_bgrx(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

}  // namespace

uint32_t rgb_of(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  return channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
         channel(pixel, image->blue_mask);
}

ScreenImage to_bgr(XImage* image) {
  ScreenImage out;
  out.width = image->width;
  out.height = image->height;
  out.bgr.resize(size_t(out.width) * size_t(out.height) * 3);
  uint8_t* to = out.bgr.data();
  if (is_bgrx(image)) {
    for (int y = 0; y < out.height; ++y) {
      const auto* from = reinterpret_cast<const uint8_t*>(image->data) + size_t(y) * image->bytes_per_line;
      for (int x = 0; x < out.width; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
    }
    return out;
  }
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x, to += 3) {
      const uint32_t rgb = rgb_of(image, x, y);
      to[0] = rgb & 0xff;
      to[1] = (rgb >> 8) & 0xff;
      to[2] = (rgb >> 16) & 0xff;
    }
  }
  return out;
}

AreaReader::AreaReader(Display* display)
    : display_(display), shared_memory_usable_(XShmQueryExtension(display) == True) {}

AreaReader::~AreaReader() { release_shared_image(); }

ScreenImage AreaReader::read(const ScreenRect& area) {
  if (area.width() <= 0 || area.height() <= 0) return ScreenImage();
  const Window root = DefaultRootWindow(display_);
  ErrorTrap trap(display_);
  if (prepare_shared_image(area.width(), area.height())) {
    if (XShmGetImage(display_, root, shared_image_, area.left, area.top, AllPlanes) &&
        !trap.failed()) {
      return to_bgr(shared_image_);
    }
    return ScreenImage();
  }
  XImage* image = XGetImage(display_, root, area.left, area.top, unsigned(area.width()),
                            unsigned(area.height()), AllPlanes, ZPixmap);
  if (!image) return ScreenImage();
  ScreenImage out = to_bgr(image);
  XDestroyImage(image);
  return out;
}

bool AreaReader::prepare_shared_image(int width, int height) {
  if (!shared_memory_usable_) return false;
  if (shared_image_ && shared_image_->width == width && shared_image_->height == height) {
    return true;
  }
  release_shared_image();
  const int screen = DefaultScreen(display_);
  shared_image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                  unsigned(DefaultDepth(display_, screen)), ZPixmap, nullptr,
                                  &segment_, unsigned(width), unsigned(height));
  if (!shared_image_) {
    shared_memory_usable_ = false;
    return false;
  }
  segment_.shmid = shmget(IPC_PRIVATE, size_t(shared_image_->bytes_per_line) * unsigned(height),
                          IPC_CREAT | 0600);
  segment_.shmaddr = segment_.shmid < 0 ? reinterpret_cast<char*>(-1)
                                        : static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  segment_.readOnly = False;
  ErrorTrap trap(display_);
  const bool attached = segment_.shmaddr != reinterpret_cast<char*>(-1) &&
                        XShmAttach(display_, &segment_) && !trap.failed();
  // Marked for removal at once: it goes when both sides have let go, even
  // if this process is killed.
  if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (!attached) {
    // A server that cannot reach this process's memory: read through the
    // connection from now on.
    if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
    segment_ = XShmSegmentInfo{};
    XDestroyImage(shared_image_);
    shared_image_ = nullptr;
    shared_memory_usable_ = false;
    return false;
  }
  shared_image_->data = segment_.shmaddr;
  return true;
}

void AreaReader::release_shared_image() {
  if (!shared_image_) return;
  XShmDetach(display_, &segment_);
  XSync(display_, False);
  shmdt(segment_.shmaddr);
  XDestroyImage(shared_image_);  // frees the XImage alone: its data is the segment
  shared_image_ = nullptr;
  segment_ = XShmSegmentInfo{};
}

}  // namespace x11
}  // namespace platform
