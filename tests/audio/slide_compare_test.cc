/*
 * Tests comparing slides by thumbnails. slide_thumbnail shrinks a picture to one cell per 16 × 16
 * square, slide_distance counts the cells of two thumbnails that differ past a tolerance, and
 * slide_changed turns a distance into a verdict with a fine or coarse threshold. The first test
 * draws slides and checks the verdict a viewer would give; the others check averaging and counting
 * on small hand-made pictures.
 */
#include "audio/slides/slide_compare.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tests/audio/slide_images.h"

namespace {

// cv::Mat takes a non-const pointer, hence the const_cast; clone copies the pixels, so the result
// owns them and nothing is written through the image.
cv::Mat as_mat(const platform::ScreenImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, const_cast<uint8_t*>(image.bgr.data()))
      .clone();
}

cv::Mat thumbnail_of(const platform::ScreenImage& image) { return slide_thumbnail(as_mat(image)); }

platform::ScreenImage deck(const DeckSlide& slide) { return deck_slide(1920, 1080, slide); }

platform::ScreenImage plain(uint32_t rgb) {
  // An empty title and no bullets leave only the header band and footer rule on the background.
  return deck_slide(1920, 1080, DeckSlide{"", {}, rgb, false});
}

const DeckSlide kAgenda{"Agenda", {"Where we stand", "What comes next", "Questions"}};

}  // namespace

// The slide hash judged plainly different slides the same: slides of one
// template with other titles or another bullet line, and slides differing
// in hue (even at one brightness), all came out at distance 0.
TEST(SlideCompare, ViewersVerdictOnPairsOfSlides) {
  DeckSlide results = kAgenda;
  results.title = "Results";
  DeckSlide other_bullet = kAgenda;
  other_bullet.bullets[1] = "What we learnt";
  DeckSlide build_step = kAgenda;
  build_step.bullets.pop_back();
  DeckSlide typing = kAgenda;
  typing.text_cursor = true;
  struct Case {
    const char* what;
    platform::ScreenImage a, b;
    bool fine;
    bool different;
  };
  // Every case but the first uses the coarse threshold. Title, bullet and hue changes must still
  // pass it, while a blinking cursor and a mouse pointer must stay below it.
  const std::vector<Case> cases = {
      {"the same slide", deck(kAgenda), deck(kAgenda), true, false},
      {"another title on the same template", deck(kAgenda), deck(results), false, true},
      {"one bullet line changed", deck(kAgenda), deck(other_bullet), false, true},
      {"a bullet line added (an animation build)", deck(build_step), deck(kAgenda), false, true},
      {"red and green of the same grey", plain(0xc80000), plain(0x006600), false, true},
      {"blue and orange backgrounds", plain(0x2050c0), plain(0xe08020), false, true},
      {"a colour slide of another hue, same text",
       deck(DeckSlide{"Agenda", kAgenda.bullets, 0xfff0d0}),
       deck(DeckSlide{"Agenda", kAgenda.bullets, 0xd0f0ff}), false, true},
      {"a blinking text cursor", deck(kAgenda), deck(typing), false, false},
      {"the mouse pointer", deck(kAgenda), with_pointer(deck(kAgenda), 901, 503), false, false},
      {"the mouse pointer over text", deck(kAgenda), with_pointer(deck(kAgenda), 150, 250), false,
       false},
  };
  for (const Case& c : cases) {
    // Every case is measured with the kVisibleChange tolerance.
    const int distance = slide_distance(thumbnail_of(c.a), thumbnail_of(c.b), kVisibleChange);
    EXPECT_EQ(slide_changed(distance, c.fine), c.different) << c.what << ": distance " << distance;
  }
}

TEST(SlideCompare, ThumbnailAveragesSquaresOfSixteenPixels) {
  // 32 rows × 48 columns give 2 × 3 cells, and cv::Size is width first, hence (3, 2). The painted
  // rectangle covers half of the first 16 × 16 cell, so its average is half of (200, 100, 40) =
  // (100, 50, 20), within 4 for rounding.
  cv::Mat slide(32, 48, CV_8UC3, cv::Scalar(0, 0, 0));
  slide(cv::Rect(0, 0, 8, 16)).setTo(cv::Scalar(200, 100, 40));  // half the first cell
  const cv::Mat thumbnail = slide_thumbnail(slide);
  EXPECT_EQ(thumbnail.size(), cv::Size(3, 2));
  // 40 rows × 33 columns need 3 × 3 cells. Column 32 alone fills the third column of cells, and a
  // partial cell averages only its own pixels, so those cells come out white.
  cv::Mat ragged(40, 33, CV_8UC3, cv::Scalar(0, 0, 0));
  ragged.col(32).setTo(cv::Scalar(255, 255, 255));  // the last column: a part of a cell
  const cv::Mat ragged_thumbnail = slide_thumbnail(ragged);
  ASSERT_EQ(ragged_thumbnail.size(), cv::Size(3, 3)) << "a part of a cell counts as one";
  EXPECT_EQ(ragged_thumbnail.at<cv::Vec3b>(2, 2), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(ragged_thumbnail.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(ragged_thumbnail.at<cv::Vec3b>(2, 1), cv::Vec3b(0, 0, 0));
  const cv::Vec3b first = thumbnail.at<cv::Vec3b>(0, 0);
  EXPECT_NEAR(first[0], 100, 4);
  EXPECT_NEAR(first[1], 50, 4);
  EXPECT_NEAR(first[2], 20, 4);

  cv::Mat with_alpha;
  cv::cvtColor(slide, with_alpha, cv::COLOR_BGR2BGRA);
  // A 4-channel picture must give the same thumbnail as its 3-channel source, even at tolerance 0.
  EXPECT_EQ(slide_distance(slide_thumbnail(with_alpha), thumbnail, 0), 0);
  // An empty picture gives an empty thumbnail.
  EXPECT_TRUE(slide_thumbnail(cv::Mat()).empty());
}

TEST(SlideCompare, DistanceCountsCellsPastTheToleranceAndEveryCellOfAnotherSize) {
  // This is 4 × 5 = 20 cells. A change of 13 in one channel passes the tolerance of 12, while 12
  // counts only under kStillChange, which gives 3.
  cv::Mat a(4, 5, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::Mat b = a.clone();
  b.at<cv::Vec3b>(0, 0) = cv::Vec3b(100, 100, 113);  // red only, past 12
  b.at<cv::Vec3b>(1, 1) = cv::Vec3b(87, 100, 100);   // blue only, past 12
  b.at<cv::Vec3b>(2, 2) = cv::Vec3b(112, 112, 112);  // within 12
  EXPECT_EQ(slide_distance(a, b, kVisibleChange), 2);
  EXPECT_EQ(slide_distance(a, b, kStillChange), 3);
  // Thumbnails of different sizes count every cell of the larger one: 25 against 5 × 5, and 20
  // against an empty one.
  EXPECT_EQ(slide_distance(a, cv::Mat(5, 5, CV_8UC3), kVisibleChange), 25);
  EXPECT_EQ(slide_distance(a, cv::Mat(), kVisibleChange), 20);
  // slide_still holds for b, even with three cells past kStillChange, but never across sizes.
  EXPECT_FALSE(slide_still(a, cv::Mat(5, 5, CV_8UC3)));
  EXPECT_TRUE(slide_still(a, b));
}
