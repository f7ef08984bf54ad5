#pragma once
#include <opencv2/core.hpp>

// Comparing slides as a viewer sees them: each slide is reduced to a
// thumbnail whose every cell is the average colour of a square of
// kCellPixels × kCellPixels of the slide, and two slides are as far apart
// as the number of cells whose colour differs visibly. A text cursor or a
// mouse pointer covers a few cells; another title, a bullet line or a
// background of another hue covers dozens to thousands. Pure functions,
// safe from any thread.

inline constexpr int kCellPixels = 16;
// The least change of a cell's average, in any of its colour channels
// (0..255), that a viewer notices as a different slide: a twentieth of a
// cell turned from white to black, the strokes of a letter or two.
inline constexpr int kVisibleChange = 12;
// The most change of a cell's average that still counts as the same frame
// while the screen is watched for the end of a transition: rounding, not a
// fade step.
inline constexpr int kStillChange = 2;

// The thumbnail of a blue-green-red slide (three or four channels, eight
// bits each): ⌈width / kCellPixels⌉ × ⌈height / kCellPixels⌉ cells, area
// averaged, blue-green-red. Empty for an empty slide.
cv::Mat slide_thumbnail(const cv::Mat& slide);

// How many cells of the thumbnails `a` and `b` differ by more than
// `tolerance` in some channel; every cell of the larger one when their
// sizes differ (another monitor is another picture).
int slide_distance(const cv::Mat& a, const cv::Mat& b, int tolerance);

// Whether two slides `distance` cells apart are different slides: more
// than 2 cells apart with fine comparison, more than 10 without (a blinking
// text cursor or the mouse pointer changes fewer).
bool slide_changed(int distance, bool fine);

// Whether two thumbnails taken one after the other show a still screen: no
// more cells changed at all than a blinking cursor or a pointer covers.
bool slide_still(const cv::Mat& before, const cv::Mat& after);
