#pragma once
// Slides for the slide tests, drawn by the tests themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop.h"

// Slide `n`: a 4 × 4 chequer of black and white cells that differs from
// slide to slide.
platform::ScreenImage chequer_slide(int width, int height, int n);

// A slide of a deck whose slides share one template: a header band with
// the title, bullet lines below it, a footer rule, all on `background`.
struct DeckSlide {
  std::string title;
  std::vector<std::string> bullets;
  uint32_t background = 0xffffff;  // 0xRRGGBB
  bool text_cursor = false;         // a text cursor after the last bullet
};
platform::ScreenImage deck_slide(int width, int height, const DeckSlide& slide);

// `image` with a mouse pointer (an arrow of 12 × 19 pixels) at (x, y).
platform::ScreenImage with_pointer(platform::ScreenImage image, int x, int y);
