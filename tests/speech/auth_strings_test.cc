/*
 * Tests AuthStringBook. Issued strings are 32 lowercase hex characters, all different, and each
 * redeems once. They stop redeeming once more than the lifetime given to the constructor has
 * passed. When the book's capacity is reached, issuing another drops the oldest.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/asr_server/auth_strings.h"

using namespace std::chrono_literals;

namespace {

// Lets a test move time by hand. The returned clock captures this, so the ManualClock must outlive
// any book built on it.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  AuthStringBook::Clock function() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(AuthStringBook, EachStringIsFreshAndGoodOnce) {
  AuthStringBook book(60s, 16);
  std::set<std::string> issued;
  for (int i = 0; i < 8; ++i) {
    const std::string s = book.issue();
    EXPECT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    issued.insert(s);
  }
  EXPECT_EQ(issued.size(), 8u);
  const std::string s = *issued.begin();
  EXPECT_TRUE(book.redeem(s));
  EXPECT_FALSE(book.redeem(s)) << "used up";
  EXPECT_FALSE(book.redeem("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(book.redeem(""));
}

TEST(AuthStringBook, StringsExpireAndTheOldestMakeRoom) {
  ManualClock clock;
  AuthStringBook book(1000ms, 3, clock.function());
  const std::string old = book.issue();
  clock.now += 1001ms;
  EXPECT_FALSE(book.redeem(old)) << "expired";

  const std::string a = book.issue();
  const std::string b = book.issue();
  const std::string c = book.issue();
  const std::string d = book.issue();  // pushes out a
  // Here b, c and d are exactly 1000 ms old, equal to the lifetime, and still redeem. The string
  // issued earlier, 1001 ms old, did not.
  clock.now += 1000ms;                 // not yet expired
  EXPECT_FALSE(book.redeem(a));
  EXPECT_TRUE(book.redeem(d));
  EXPECT_TRUE(book.redeem(b));
  EXPECT_TRUE(book.redeem(c));
}
