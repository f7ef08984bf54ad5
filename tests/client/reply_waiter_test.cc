// Awaited answers: matched by name, oldest first, each with its limit.
#include "client/core/reply_waiter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/client/qt_test_main.h"

using namespace std::chrono_literals;

namespace {

// Records each callback as "label=n" for an answer, or as "label ran out" when it is called with
// no value: on a time-out, an overflow or fail_all.
struct Answers {
  std::vector<std::string> got;
  ReplyWaiter::Answer take(const std::string& label) {
    return [this, label](std::optional<Json::Value> data) {
      got.push_back(label + (data ? "=" + (*data)["n"].asString() : " ran out"));
    };
  }
};

Json::Value numbered(const char* n) {
  Json::Value data;
  data["n"] = n;
  return data;
}

}  // namespace

TEST(ReplyWaiter, AnswersGoToTheOldestWaitOfTheirNameAndLateOnesToNone) {
  ReplyWaiter waiter;
  Answers answers;
  waiter.await("stop_recorder", 5s, answers.take("first"));
  waiter.await("pause_recorder", 5s, answers.take("pause"));
  // This 50 ms limit runs out while spin_until turns the Qt loop, so this wait ends empty even
  // though the earlier wait of the same name gets the answer.
  waiter.await("stop_recorder", 50ms, answers.take("second"));
  EXPECT_TRUE(waiter.offer("stop_recorder", numbered("1")));
  ASSERT_TRUE(spin_until([&] { return answers.got.size() == 2; }, 2s));
  EXPECT_EQ(answers.got, (std::vector<std::string>{"first=1", "second ran out"}));
  EXPECT_FALSE(waiter.offer("stop_recorder", numbered("2"))) << "the late answer finds no wait";
  EXPECT_TRUE(waiter.waiting_for("pause_recorder"));
  // fail_all ends the open waits with no value and removes them.
  waiter.fail_all();
  EXPECT_EQ(answers.got.back(), "pause ran out");
  EXPECT_FALSE(waiter.waiting_for("pause_recorder"));
}

TEST(ReplyWaiter, TheOldestWaitGivesWayWhenTooManyAreOpen) {
  ReplyWaiter waiter;
  Answers answers;
  // This makes kMostWaits + 1 waits of one name, so the oldest one, "0", ends empty to make room.
  for (size_t i = 0; i <= ReplyWaiter::kMostWaits; ++i) {
    waiter.await("rec_time", 5s, answers.take(std::to_string(i)));
  }
  EXPECT_EQ(answers.got, (std::vector<std::string>{"0 ran out"}));
}

TEST(ReplyWaiter, AnAnswerMayStartTheNextWait) {
  ReplyWaiter waiter;
  Answers answers;
  waiter.await("hck_ota_version", 5s, [&](std::optional<Json::Value>) {
    waiter.await("hck_ota_version", 5s, answers.take("after"));
  });
  // The new wait started inside the callback is not served by the offer that ran it. The next
  // offer goes to it.
  EXPECT_TRUE(waiter.offer("hck_ota_version", numbered("1")));
  EXPECT_TRUE(waiter.offer("hck_ota_version", numbered("2")));
  EXPECT_EQ(answers.got, (std::vector<std::string>{"after=2"}));
}
