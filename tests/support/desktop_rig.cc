/*
 * Drives slide_show windows on the rig's own Xvfb through their standard input and output. show
 * starts one with DISPLAY set and waits for it to print ready. show_slide sends a command and
 * waits for the matching echo, and window_of reads the window id from the first words of its
 * output. xdotool runs through the Xvfb, and announce_stacking writes the root-window stacking
 * property.
 */
#include "tests/support/desktop_rig.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <sstream>

std::unique_ptr<ChildProcess> DesktopRig::show(const std::string& geometry,
                                               bool full_screen) const {
  std::vector<std::string> argv = {bin_path("slide_show"), "--geometry", geometry};
  if (!full_screen) argv.push_back("--windowed");
  auto show = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"DISPLAY=" + display()});
  if (!show->wait_for_output("ready\n", std::chrono::seconds(10))) return nullptr;
  return show;
}

bool DesktopRig::show_slide(ChildProcess& show, int n) {
  show.send_input("slide " + std::to_string(n) + "\n");
  return show.wait_for_output("shown " + std::to_string(n) + "\n", std::chrono::seconds(10));
}

// Expects the output to begin with the word "window" followed by the id; anything else gives 0.
unsigned long DesktopRig::window_of(const ChildProcess& show) {
  std::istringstream out(show.out());
  std::string word;
  unsigned long id = 0;
  out >> word >> id;
  return word == "window" ? id : 0;
}

bool DesktopRig::xdotool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return xvfb_.run(argv) == 0;
}

// Each unsigned long is passed as one item, because Xlib takes format-32 property data as an array
// of longs.
bool DesktopRig::announce_stacking(const std::vector<unsigned long>& bottom_up) const {
  Display* x = XOpenDisplay(display().c_str());
  if (!x) return false;
  XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False),
                  XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bottom_up.data()), int(bottom_up.size()));
  XCloseDisplay(x);
  return true;
}
