// The recogniser hears the same talk the same way however the talk reaches
// it: a network delivers audio in pieces whose sizes depend on timing, and
// the words must not.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "speech/sphinx/sphinx_recogniser.h"
#include "tests/support/spoken_text.h"

namespace {

std::vector<int16_t> talk(const std::vector<std::string>& sentences) {
  return spoken_talk(sentences, 600, 1000);
}

// Everything the recogniser reports for `pcm` cut into pieces of the sizes
// `next_size` gives, one utterance a line.
template <typename NextSize>
std::string heard(sphinx::SphinxRecogniser& recogniser, const std::vector<int16_t>& pcm,
                  NextSize next_size) {
  std::ostringstream out;
  const auto print = [&](const sphinx::Utterance& u) {
    out << u.start_ms << "-" << u.end_ms << " " << u.text << "\n";
  };
  for (size_t done = 0; done < pcm.size();) {
    const size_t n = std::min(next_size(), pcm.size() - done);
    for (const sphinx::Utterance& u : recogniser.feed(pcm.data() + done, n)) print(u);
    done += n;
  }
  if (const auto last = recogniser.finish()) print(*last);
  return out.str();
}

std::unique_ptr<sphinx::SphinxRecogniser> fresh_recogniser() {
  std::string error;
  auto recogniser = sphinx::SphinxRecogniser::create(sphinx::SphinxModel::us_english(), &error);
  EXPECT_TRUE(recogniser) << error;
  return recogniser;
}

class SphinxRecogniserTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
    if (!have_recognition_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    pcm_ = talk({kTalkSentences[0], kTalkSentences[2]});
    ASSERT_FALSE(pcm_.empty());
    auto recogniser = fresh_recogniser();
    ASSERT_TRUE(recogniser);
    whole_ = heard(*recogniser, pcm_, [&] { return pcm_.size(); });
    ASSERT_NE(whole_.find("fox"), std::string::npos) << whole_;
  }

  std::vector<int16_t> pcm_;
  std::string whole_;  // what a fresh recogniser hears in it, given at once
};

TEST_F(SphinxRecogniserTest, HearsTheSameWordsAndTimesHoweverTheAudioIsCut) {
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> any_size(1, 6000);
  const struct {
    const char* name;
    std::function<size_t()> next_size;
  } cuttings[] = {
      {"10 ms", [] { return size_t(160); }},
      {"odd pieces", [] { return size_t(333); }},
      {"random pieces", [&] { return any_size(random); }},
  };
  for (const auto& cutting : cuttings) {
    auto recogniser = fresh_recogniser();
    ASSERT_TRUE(recogniser);
    EXPECT_EQ(heard(*recogniser, pcm_, cutting.next_size), whole_) << cutting.name;
  }
}

// The transcription server hands a recogniser to one session after another.
TEST_F(SphinxRecogniserTest, HearsANewStreamAsAFreshRecogniserWouldWhateverItHeardBefore) {
  auto recogniser = fresh_recogniser();
  ASSERT_TRUE(recogniser);
  const std::vector<int16_t> earlier = talk({kTalkSentences[1], kTalkSentences[3]});
  std::vector<int16_t> loud_noise(16000 * 3);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  for (int16_t& s : loud_noise) s = static_cast<int16_t>(sample(random));
  const std::vector<const std::vector<int16_t>*> befores = {&earlier, &loud_noise};
  for (const std::vector<int16_t>* before : befores) {
    heard(*recogniser, *before, [] { return size_t(1000); });
    EXPECT_EQ(heard(*recogniser, pcm_, [&] { return pcm_.size(); }), whole_);
  }
}

}  // namespace
