// The pointer tools on a fake HID connection and a fake mouse, in real time
// (their waits are a tenth of a second to a second).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "device/pen_protocol.h"
#include "pointer/effect_programs.h"
#include "tests/pointer/pointer_rig.h"

using namespace std::chrono_literals;
using namespace pen_protocol;
using Strings = std::vector<std::string>;

namespace {

constexpr auto kPastHold = 180ms;    // the hold fires 100 ms after a press
constexpr auto kPastClick = 450ms;   // a click comes 300 ms after a release

// The text before the first space is quoted after the module directory, and the rest keeps its
// leading space: "zelpra_spot 1" gives run "DIRzelpra_spot" 1. With no space, the argument is
// empty.
std::string effect_line(PointerRig& rig, const std::string& program_and_argument) {
  const std::string dir = rig.env.module_directory();
  const size_t space = program_and_argument.find(' ');
  const std::string program = program_and_argument.substr(0, space);
  const std::string argument = space == std::string::npos ? "" : program_and_argument.substr(space);
  return "run \"" + dir + program + "\"" + argument;
}

// The line of the end of effect `pid`, program `program`.
std::string end_line(PointerRig& rig, int pid, const std::string& program) {
  return "end " + std::to_string(pid) + " " + rig.env.module_directory() + program;
}

// The process ids the runtime folder's file of effects names.
std::string effects_file(PointerRig& rig) {
  // A missing file gives an empty string, just as an emptied file does.
  std::ifstream file(rig.env.runtime_folder() + "/" + EffectPrograms::kFileName);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The rig with mode `mode` selected and the device in mouse mode.
void select_mouse_mode(PointerRig& rig, uint32_t mode) {
  // A second argument of 0 is a plain selection; the preview test passes 1.
  rig.tools->set_flag(mode, 0);
  rig.report_device_mode(kPointerMouse);
}

void press(PointerRig& rig) { rig.report(kReportButton, {kButtonPress}); }
void release(PointerRig& rig) { rig.report(kReportButton, {kButtonRelease}); }

}  // namespace

TEST(PointerTools, AShortPressInMouseModeClicksOnceAfterTheRelease) {
  PointerRig rig;
  rig.report_device_mode(kPointerMouse);
  press(rig);
  const auto before_release = std::chrono::steady_clock::now();
  release(rig);
  ASSERT_TRUE(rig.input.wait_for("up"));
  // The up must come at least 300 ms after the release was sent, because the click waits that long
  // for a triple press.
  EXPECT_GE(std::chrono::steady_clock::now() - before_release, 300ms) << "the click waits 300 ms";
  // Waiting past the click window shows that no second click follows.
  std::this_thread::sleep_for(kPastClick);
  EXPECT_EQ(rig.input.calls(), (Strings{"release grab", "down", "up"}))
      << "one click, left down then up; the release ended a confinement";
  EXPECT_TRUE(rig.programs().empty()) << "no effect started, none to end";
  EXPECT_TRUE(rig.positions().empty()) << "no effect started, none ended";
}

TEST(PointerTools, ATriplePressBeforeTheClickCancelsItAndTellsTheMode) {
  PointerRig rig;
  select_mouse_mode(rig, 3);
  press(rig);
  release(rig);
  // The triple press arrives inside the 300 ms window, so the pending click is dropped.
  rig.report(kReportButton, {kButtonTriple});
  rig.settle();
  std::this_thread::sleep_for(kPastClick);
  EXPECT_EQ(rig.input.count("down"), 0);
  EXPECT_EQ(rig.hotkeys(), (Strings{"5 0", "7 3"})) << "mode 3 selected, then the triple press";
}

TEST(PointerTools, NoClickInLaserModeAndNoneAfterAHold) {
  PointerRig rig;
  press(rig);
  // No mode report has come yet, so this press and release click nothing.
  release(rig);  // the device is taken as in laser mode until it says otherwise
  rig.report_device_mode(kPointerMouse);
  press(rig);
  rig.settle();
  // The press is held past the 100 ms hold, so the release that follows is no click.
  std::this_thread::sleep_for(kPastHold);
  release(rig);
  rig.settle();
  std::this_thread::sleep_for(kPastClick);
  EXPECT_EQ(rig.input.count("down"), 0);
}

TEST(PointerTools, AHoldInTheNarrowSpotlightStartsItsProgramAndTheReleaseEndsIt) {
  PointerRig rig;
  select_mouse_mode(rig, 2);
  press(rig);
  // A start raises its position last, so once one position is seen, the program, the motion
  // command and the file are all in place.
  ASSERT_TRUE(rig.wait_positions(1));
  EXPECT_EQ(rig.programs(), (Strings{effect_line(rig, "zelpra_spot 1")}));
  EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/1"})) << "motion samples on";
  EXPECT_EQ(rig.positions(), (Strings{"0 500 400"})) << "a spotlight at the cursor";
  EXPECT_EQ(effects_file(rig), "4000\n") << "noted for a later start-up";

  release(rig);
  rig.settle();
  std::this_thread::sleep_for(kPastClick);
  EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/1", "command 16/1/0"}));
  EXPECT_EQ(rig.programs(),
            (Strings{effect_line(rig, "zelpra_spot 1"), end_line(rig, 4000, "zelpra_spot")}))
      << "the one started, by its process id";
  EXPECT_EQ(effects_file(rig), "") << "nothing left to note";
  EXPECT_EQ(rig.input.count("down"), 0) << "a hold is no click";
  // Kind 0 is raised at the start and kind 2 at the end, both at the fake cursor's 500, 400.
  EXPECT_EQ(rig.positions(), (Strings{"0 500 400", "2 500 400"}));
}

TEST(PointerTools, EachModeStartsItsEffectAndNudgesTheCursorOrNot) {
  const struct {
    uint32_t mode;
    const char* program;  // empty: none
    bool nudged;
    const char* position;
  } cases[] = {
      {1, "zelpra_spot 2", true, "0 500 400"},
      {2, "zelpra_spot 1", true, "0 500 400"},
      {3, "zelpra_magnifier", false, "3 500 400"},
      {4, "", true, "1 500 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh rig for each mode, so no calls or programs carry over between cases.
    PointerRig rig;
    select_mouse_mode(rig, c.mode);
    press(rig);
    ASSERT_TRUE(rig.wait_positions(1));
    const Strings started = *c.program ? Strings{effect_line(rig, c.program)} : Strings{};
    EXPECT_EQ(rig.programs(), started);
    EXPECT_EQ(rig.input.calls(),
              c.nudged ? (Strings{"warp 0 0", "warp 500 400"}) : Strings{});
    EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/1"}));
    EXPECT_EQ(rig.positions(), (Strings{c.position}));
  }
}

TEST(PointerTools, MotionSamplesMoveTheCursorByAThirdOfTheTrackersOutput) {
  PointerRig rig;
  select_mouse_mode(rig, 4);
  press(rig);
  // Waiting for the warp back means the press has been handled, so motion reports arrive while the
  // tracker exists.
  ASSERT_TRUE(rig.input.wait_for("warp 500 400"));
  // Upright, turning about the second axis: the tracker gives (0, -299.28),
  // then the mean of that and (149.83, 0).
  const std::vector<uint8_t> turn = {0, 0, 0, 0, 0, 0,  0, 0, 0,  0, 0, 0,
                                     0, 0x03, 0xE8,     0, 0, 0,  0x1E, 0x84, 0x80, 0, 0, 0};
  const std::vector<uint8_t> side = {0, 0, 0, 0, 0, 1,  0, 0, 0,  0, 0, 0,
                                     0, 0x03, 0xE8,     0, 0, 0,  0, 0, 0,  0x0F, 0x42, 0x40};
  rig.report(kReportMotion, turn);
  rig.report(kReportMotion, side);
  rig.settle();
  // Each move is the tracker's output divided by 3 and truncated toward zero. -299.28 / 3 gives
  // -99. The mean (74.91, -149.64) gives 24 and -49.
  EXPECT_EQ(rig.input.calls(), (Strings{"warp 0 0", "warp 500 400", "move 0 -99", "move 24 -49"}));
}

TEST(PointerTools, MotionWithoutATrackerMovesNothingAndTurnsTheSamplesOff) {
  PointerRig rig;  // no mode chosen, no hold: no tracker
  rig.report(kReportMotion, std::vector<uint8_t>(24, 0x40));
  rig.report(kReportMotion, std::vector<uint8_t>(24, 0x40));
  rig.settle();
  // Each motion report without a tracker sends the off command again, one per report.
  EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/0", "command 16/1/0"}));
  EXPECT_TRUE(rig.input.calls().empty());
}

TEST(PointerTools, AnEffectWithoutMotionEndsHalfASecondAfterItStarted) {
  PointerRig rig;
  rig.tools->set_flag(3, 1);  // a preview: the effect, no motion samples
  // A preview starts its program within set_flag, before any wait.
  EXPECT_EQ(rig.programs(), (Strings{effect_line(rig, "zelpra_magnifier")}));
  EXPECT_TRUE(rig.commands(kCmdMotion).empty()) << "a preview turns no motion samples on";
  // At 300 ms the effect has not ended yet; its end is awaited as the second position.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rig.programs().size(), 1u);
  ASSERT_TRUE(rig.wait_positions(2));
  EXPECT_EQ(rig.programs().size(), 2u);
  EXPECT_EQ(rig.positions(), (Strings{"3 500 400", "2 500 400"}));
}

TEST(PointerTools, APreviewOfTheLaserOrNoPreviewStartsNothing) {
  PointerRig rig;
  rig.tools->set_flag(0, 1);
  rig.tools->set_flag(1, 0);
  rig.tools->set_flag(4, 0);
  EXPECT_TRUE(rig.programs().empty());
  // Neither the laser preview nor the plain selections start a program, but each raises one hot
  // key.
  EXPECT_EQ(rig.hotkeys(), (Strings{"2 0", "3 0", "6 0"})) << "each selection is announced";
}

TEST(PointerTools, TheLaserModeReportSelectsTheLaserAndTurnsMotionOff) {
  PointerRig rig;
  rig.report_device_mode(kPointerMouse);
  // Recording mouse mode raises no hot key and sends no motion command.
  EXPECT_TRUE(rig.hotkeys().empty()) << "mouse mode is only recorded";
  EXPECT_TRUE(rig.commands(kCmdMotion).empty());
  rig.report_device_mode(kPointerLaser);
  EXPECT_EQ(rig.hotkeys(), (Strings{"2 0"}));
  EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/0"}));
  // The triple press now tells mode 0.
  rig.report(kReportButton, {kButtonTriple});
  rig.settle();
  // After the laser report, the triple press tells mode 0 instead of a chosen mode.
  EXPECT_EQ(rig.hotkeys(), (Strings{"2 0", "7 0"}));
}

TEST(PointerTools, SetFlagSendsTheModeCommandOnlyWhenTheDeviceDiffers) {
  const struct {
    uint8_t device;  // the device's reported mode
    uint32_t mode;
    Strings sent;
  } cases[] = {
      {kPointerLaser, 0, {}},
      {kPointerMouse, 3, {}},
      {kPointerLaser, 2, {"command 6/1/1", "command 6/1/1"}},
      {kPointerLaser, 1, {"command 6/1/1"}},
      {kPointerLaser, 3, {"command 6/1/1"}},
      {kPointerLaser, 4, {"command 6/1/1"}},
      {kPointerMouse, 0, {"command 6/1/0", "command 6/1/0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("device " + std::to_string(c.device) + ", mode " + std::to_string(c.mode));
    PointerRig rig;
    rig.report_device_mode(c.device);
    const auto before = std::chrono::steady_clock::now();
    // The mode command goes out only when the chosen mode needs a different device mode. Mode 2 on
    // a laser device and mode 0 on a mouse device send it twice.
    rig.tools->set_flag(c.mode, 0);
    EXPECT_EQ(rig.commands(kCmdPointerMode), c.sent);
    if (c.sent.size() == 2) {
      // The 95 ms check leaves a little slack under the 100 ms gap.
      EXPECT_GE(std::chrono::steady_clock::now() - before, 95ms) << "the second 100 ms later";
    }
    // A single mode query always follows, whether or not a mode command was sent.
    EXPECT_EQ(rig.commands(kCmdPointerModeQuery), (Strings{"command 7/0/0"}))
        << "then the device is asked for its mode";
  }
}

TEST(PointerTools, AnUnansweredModeQueryIsRepeatedExactlyOnce) {
  PointerRig rig;
  rig.tools->query_device_mode();
  EXPECT_EQ(rig.commands(kCmdPointerModeQuery).size(), 1u);
  // The repeat comes after about a second, so there is none at 700 ms.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(rig.commands(kCmdPointerModeQuery).size(), 1u) << "not before a second";
  ASSERT_TRUE(rig.usb.wait_for("command 7/0/0", 2));
  // By 1500 ms after the second try, a third would have shown up.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(rig.commands(kCmdPointerModeQuery).size(), 2u) << "no third try";
}

TEST(PointerTools, AnAnsweredModeQueryIsNotRepeated) {
  PointerRig rig;
  rig.tools->query_device_mode();
  std::this_thread::sleep_for(200ms);
  // The answer at 200 ms arrives before the one-second repeat is due, and the 1300 ms sleep that
  // follows runs past that point.
  rig.report_device_mode(kPointerMouse);
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(rig.commands(kCmdPointerModeQuery).size(), 1u);
}

TEST(PointerTools, AReportWithAnImpossibleLengthReadsAsAnEmptyPayload) {
  PointerRig rig;
  rig.report_device_mode(kPointerMouse);
  // A press with a length byte of 63: read as payload 0, a release.
  rig.report(kReportButton, {kButtonPress}, 63);
  rig.settle();
  // Waiting past the hold shows that no hold began, so this report was not taken as a press.
  std::this_thread::sleep_for(kPastHold);
  EXPECT_EQ(rig.commands(kCmdMotion), (Strings{"command 16/1/0"})) << "handled as a release";
  EXPECT_TRUE(rig.programs().empty());
}

// Effects used to be ended by name at start-up, those of the same user's
// other sessions with them.
TEST(EffectPrograms, StartUpEndsOnlyTheLeftoversTheFileNames) {
  PointerRig rig;
  const std::string path = rig.env.runtime_folder() + "/" + EffectPrograms::kFileName;
  std::ofstream(path) << "4321\nnot a pid\n-5\n99999999999\n";
  EffectPrograms::end_leftovers(rig.env);
  // Whether 4321 still runs one of the effect programs is the
  // environment's to check (see EndProgramProcess).
  EXPECT_EQ(rig.programs(), (Strings{end_line(rig, 4321, "zelpra_spot"),
                                     end_line(rig, 4321, "zelpra_magnifier")}));
  EXPECT_FALSE(std::ifstream(path).good()) << "the file is used once";

  TempFolder elsewhere;
  std::ofstream(elsewhere.path() + "/list") << "1234\n";
  // The file path now names a link to a list in another folder.
  ASSERT_EQ(symlink((elsewhere.path() + "/list").c_str(), path.c_str()), 0);
  EffectPrograms::end_leftovers(rig.env);
  // The count still being 2 shows the linked list's 1234 was not read.
  EXPECT_EQ(rig.programs().size(), 2u) << "a link is not followed";
}

TEST(EffectPrograms, EndingTheObjectEndsWhatItStarted) {
  PointerRig rig;
  {
    const std::shared_ptr<EffectPrograms> effects = EffectPrograms::create(rig.env);
    effects->start("\"/x/zelpra_magnifier\"", "/x/zelpra_magnifier");
  }
  EXPECT_EQ(rig.programs(), (Strings{"run \"/x/zelpra_magnifier\"", "end 4000 /x/zelpra_magnifier"}));
}
