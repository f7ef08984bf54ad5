// A spoken command end to end on a desktop of the test's own: the pen's
// voice key arms the service's voice console, the pen's microphone says the
// wake-up phrase and "next slide", and the client turns that into exactly
// one Page Down in the presentation's window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "client/desktop/xtest_page_keys.h"
#include "tests/client/client_rig.h"
#include "tests/client/qt_test_main.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/spoken_text.h"
#include "tests/support/wav_file.h"

using namespace std::chrono_literals;

namespace {

int lines_in(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& parts) {
  std::vector<int16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(ClientVoice, NextSlideSpokenToThePenIsOnePageDownInThePresentation) {
  if (!can_speak()) GTEST_SKIP() << "espeak-ng or sox is not installed";
  if (!have_recognition_model()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  DesktopRig desktop(800, 600);
  if (!desktop.usable()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const auto slides = desktop.show("800x600+0+0");
  ASSERT_TRUE(slides);

  TempFolder sounds;
  const std::string wav = sounds.path() + "/command.wav";
  write_wav(wav, 1, 16000,
            joined({silence(1500), spoken("presenter wake up", "en-us+m3"), silence(700),
                    spoken("next slide", "en-us+m3"), silence(3000)}));
  std::string error;
  const std::unique_ptr<PageKeys> keys = open_xtest_page_keys(desktop.display(), &error);
  ASSERT_TRUE(keys) << error;
  ClientRig::Options options({"--serial", "SN-VOICE", "--audio", wav});
  options.display = desktop.display();
  options.page_keys = keys.get();
  ClientRig rig(options);
  ASSERT_TRUE(rig.wait_until_linked());

  rig.pen("voice-key start\n");
  // The client runs on this thread's event loop: the wait turns it.
  ASSERT_TRUE(spin_until([&] { return lines_in(slides->out(), "key Next") > 0; }, 60s))
      << slides->out();
  // The console is idle after one command and the key is still held: no
  // second command is heard, so no second page turns.
  spin_for(4s);
  rig.pen("voice-key stop\n");
  spin_for(1s);
  EXPECT_EQ(lines_in(slides->out(), "key Next"), 1) << slides->out();
  EXPECT_EQ(lines_in(slides->out(), "key Prior"), 0);
  EXPECT_FALSE(rig.state().voice_listening);
}
