/*
 * Tests usb_api, the pen's HID connection, against a FakeHid from TestEnv: the fake lists devices
 * or interfaces, records opens, enumerations, inits and writes, and plays back pushed input
 * reports. TestListener objects register a condition variable and a record with the api, and tests
 * wait on them for deliveries. Each test sets up the fake first, registers listeners, and then
 * starts the threads, mostly through start_and_wait_for_link. Later reports are pushed only after
 * that, so the device is open. A report pushed last often serves as a marker: once it arrives, the
 * reader has handled everything pushed before it. LogCapture and captured stdout check the
 * messages the api prints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "device/audio_block_assembler.h"
#include "device/usb_api.h"
#include "tests/support/test_env.h"
#include "tests/device/test_listener.h"
#include "tests/device/usb_api_test_support.h"
#include "tests/service/log_capture.h"

using namespace std::chrono_literals;

namespace {

std::vector<int> types_of(const std::vector<HidDelivery>& deliveries) {
  std::vector<int> types;
  // Byte 0 of a delivery is the report type, so the result lists delivery types in arrival order.
  for (const auto& d : deliveries) types.push_back(d.bytes[0]);
  return types;
}

int count_lines(const LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  // Captured lines keep their newline, so only whole lines equal to `line` count, not lines that
  // merely contain it.
  return static_cast<int>(std::count(lines.begin(), lines.end(), line + "\n"));
}

FakeHid::Bytes stop_audio_wire() {
  // A full output report, zero apart from three bytes, matching byte for byte what the fake
  // records when the api stops the audio.
  FakeHid::Bytes wire(kOutputReportSize, 0);
  wire[1] = 8;
  wire[2] = 1;
  wire[3] = 1;
  return wire;
}

// The three audio reports in which the pen sends one block.
std::vector<FakeHid::Bytes> audio_block_reports(const std::vector<uint8_t>& block) {
  std::vector<FakeHid::Bytes> reports;
  size_t offset = 0;
  // The pieces add up to 168 bytes, so `block` must hold at least that many or the iterators run
  // past its end.
  for (size_t piece : {62, 62, 44}) {
    reports.push_back(input_report(
        kReportAudio, std::vector<uint8_t>(block.begin() + offset, block.begin() + offset + piece)));
    offset += piece;
  }
  return reports;
}

std::vector<uint8_t> test_block() {
  std::vector<uint8_t> block(kAudioBlockBytes);
  // Fills the body with a pattern truncated to a byte, e.g. i=8 gives 109 and i=20 gives 265, kept
  // as 9; bytes 0 to 7 stay zero apart from the two set below.
  for (size_t i = 8; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 5);
  block[2] = 30;
  block[6] = 45;
  return block;
}

// Starts `api` and waits until its device is open (a general listener has
// seen the link report).
void start_and_wait_for_link(usb_api& api, TestListener& general) {
  // The first delivery to a general listener after start must be the link report; anything else
  // ends the calling test through ASSERT.
  api.start_threads();
  const auto got = general.wait_for(1);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(got[0].bytes[0], kReportLinkSuccess);
}

// The process's threads, each with the times it went to sleep by itself.
std::map<std::string, long> sleeps_by_thread() {
  std::map<std::string, long> sleeps;
  // Linux only: each thread of the process has a directory named by its thread id, and its status
  // file counts voluntary context switches.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
      // Matches only at the start of the line; std::stol skips the whitespace after the colon.
      if (line.rfind(key, 0) == 0) sleeps[task.path().filename()] = std::stol(line.substr(key.size()));
    }
  }
  return sleeps;
}

// Of the threads not in `before`, how often they went to sleep in all.
long sleeps_of_new_threads(const std::map<std::string, long>& before) {
  long total = 0;
  for (const auto& [thread, sleeps] : sleeps_by_thread()) {
    // Threads that already existed are left out, and so are threads that ended before this call.
    if (!before.count(thread)) total += sleeps;
  }
  return total;
}

}  // namespace

TEST(UsbApi, SecondStartWhileRunningStartsNoSecondReader) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw7", true}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);

  // The start before the link and the one after it must both be ignored while the reader runs; a
  // second reader would call init and open again.
  api.start_threads();
  api.start_threads();
  ASSERT_EQ(events.wait_for(1).size(), 1u);
  api.start_threads();
  fake.push_read(input_report(21));
  ASSERT_EQ(events.wait_for(2).size(), 2u);

  EXPECT_EQ(fake.init_calls(), 1);
  EXPECT_EQ(fake.open_attempts().size(), 1u);
  EXPECT_EQ(types_of(events.all()), (std::vector<int>{kReportLinkSuccess, 21}));
}

TEST(UsbApi, NoDeviceMeansThreeEnumerationsOneLinkFailureToEveryGeneralListenerAndNotRunning) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_enumerable(false);
  TestListener unclassified(kListenerUnclassified), events(kListenerDeviceEvents),
      pointer(kListenerPointerStatus), audio(kListenerAudio);
  usb_api api(env, quick_settings());
  for (TestListener* l : {&unclassified, &events, &pointer, &audio}) {
    api.register_listener(&l->cv, &l->record);
  }

  api.start_threads();
  // Enumeration is retried until it gives up, and the api then counts as not running.
  ASSERT_TRUE(eventually([&] { return !api.running(); }));

  // The failure is logged once, not once per try.
  EXPECT_EQ(fake.enumerate_calls(), 3);
  EXPECT_EQ(count_lines(log, "cannot enumerate dev!"), 1);
  uint8_t link_failure[kHidReportSize];
  make_link_report(kReportLinkFailure, link_failure);
  // The link report goes to every non-audio kind and is compared in full against
  // make_link_report's 64 bytes; the audio listener gets nothing.
  for (TestListener* l : {&unclassified, &events, &pointer}) {
    const auto got = l->all();
    ASSERT_EQ(got.size(), 1u) << l->record.kind;
    EXPECT_EQ(got[0].size, kHidReportSize);
    EXPECT_EQ(0, std::memcmp(got[0].bytes, link_failure, kHidReportSize));
  }
  EXPECT_TRUE(audio.all().empty());
}

TEST(UsbApi, EnumeratedDevicesThatDoNotOpenBroadcastLinkFailure) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw1", false}, {"/dev/hidraw2", false}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);

  api.start_threads();
  ASSERT_TRUE(eventually([&] { return !api.running(); }));
  // Both listed devices are tried in list order before a single link failure is broadcast.
  EXPECT_EQ(fake.open_attempts(), (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2"}));
  EXPECT_EQ(types_of(events.all()), (std::vector<int>{kReportLinkFailure}));
  EXPECT_EQ(count_lines(log, "cannot open dev!"), 1);
}

TEST(UsbApi, StaleStoredPathFallsBackToEnumerationAndTheOpenedPathIsTriedFirstNextTime) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw1", true}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);
  // Waiting for the fake to hold no open handle lets the old reader close the device before the
  // next start; `links` is the running total of link reports.
  auto restart = [&](size_t links) {
    api.stop_threads();
    ASSERT_TRUE(eventually([&] { return fake.open_now() == 0; }));
    api.start_threads();
    ASSERT_EQ(events.wait_for(links).size(), links);
  };

  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));
  // The path opened in the first run now fails, and a different device opens.
  fake.set_devices({{"/dev/hidraw1", false}, {"/dev/hidraw2", false}, {"/dev/hidraw3", true}});
  ASSERT_NO_FATAL_FAILURE(restart(2));
  // The first run's path, then the list: the stale path, two that fail.
  EXPECT_EQ(fake.open_attempts(),
            (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw1", "/dev/hidraw1",
                                      "/dev/hidraw2", "/dev/hidraw3"}));
  // The second run enumerated once after the stale path failed, so the count rises from 1 to 2.
  EXPECT_EQ(fake.enumerate_calls(), 2);

  // The third run opens hidraw3 directly: the enumeration count stays at 2.
  ASSERT_NO_FATAL_FAILURE(restart(3));
  EXPECT_EQ(fake.open_attempts().back(), "/dev/hidraw3");
  EXPECT_EQ(fake.enumerate_calls(), 2);
  EXPECT_EQ(types_of(events.all()),
            (std::vector<int>{kReportLinkSuccess, kReportLinkSuccess, kReportLinkSuccess}));
}

TEST(UsbApi, ReportsReachOnlyTheListenersOfTheirKindAndDeviceTypesZeroOrFrom0x20AreDropped) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener unclassified(kListenerUnclassified), events(kListenerDeviceEvents),
      pointer(kListenerPointerStatus), audio(kListenerAudio);
  usb_api api(env, quick_settings());
  for (TestListener* l : {&unclassified, &events, &pointer, &audio}) {
    api.register_listener(&l->cv, &l->record);
  }
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));

  FakeHid::Bytes full(kHidReportSize, 0xAA);
  full[0] = 2;
  full[1] = 62;
  // Report 21, pushed last, is the marker; the types 0, 0x20, link and 0xFF reach no listener
  // beyond the link report each got at start.
  for (const auto& report : {input_report(0, {1}), input_report(0x20, {1}),
                             input_report(kReportLinkSuccess), input_report(0xFF), input_report(13, {1}),
                             full,
                             // A short read: what follows its three bytes must not be
                             // left over from the report before it.
                             FakeHid::Bytes{4, 62, 0x11}, input_report(7, {1}),
                             input_report(21)}) {
    fake.push_read(report);
  }
  ASSERT_EQ(events.wait_for(4).size(), 4u);

  EXPECT_EQ(types_of(unclassified.all()), (std::vector<int>{kReportLinkSuccess, 13}));
  EXPECT_EQ(types_of(pointer.all()), (std::vector<int>{kReportLinkSuccess, 7}));
  EXPECT_TRUE(audio.all().empty());
  const auto got = events.all();
  // Each kind sees only its own types: 13 goes to unclassified, 7 to pointer, and 2, 4 and 21 to
  // device events.
  ASSERT_EQ(types_of(got), (std::vector<int>{kReportLinkSuccess, 2, 4, 21}));
  EXPECT_EQ(0, std::memcmp(got[1].bytes, full.data(), kHidReportSize));
  const uint8_t short_read[kHidReportSize] = {4, 62, 0x11};
  // The three-byte read arrives as a full report padded with zeros, not with 0xAA bytes left from
  // `full`.
  EXPECT_EQ(0, std::memcmp(got[2].bytes, short_read, kHidReportSize));
}

TEST(UsbApi, AudioBlocksBecomeFramesForEveryAudioListenerAndABadBlockIsReportedAndDropped) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents), audio(kListenerAudio), second(kListenerAudio);
  usb_api api(env, quick_settings());
  for (TestListener* l : {&events, &audio, &second}) api.register_listener(&l->cv, &l->record);
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));

  auto bad = test_block();
  // A different value in byte 2 makes decoding fail; the api prints the error and drops the block
  // without sending anything.
  bad[2] = 89;
  testing::internal::CaptureStdout();
  for (const auto& block : {test_block(), bad, test_block()}) {
    for (const auto& report : audio_block_reports(block)) fake.push_read(report);
  }
  const auto frames = audio.wait_for(2);
  const std::string out = testing::internal::GetCapturedStdout();

  uint8_t block[kAudioBlockBytes];
  // decode_audio_block takes a plain array, so the good block is copied into one to build the
  // frame each delivery must match.
  std::memcpy(block, test_block().data(), kAudioBlockBytes);
  PcmFrame expected;
  ASSERT_TRUE(decode_audio_block(block, expected));
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.size, kPcmFrameBytes);
    EXPECT_EQ(0, std::memcmp(frame.bytes, expected.bytes, kPcmFrameBytes));
  }
  // Every audio listener gets each frame, not just one of them.
  EXPECT_EQ(second.wait_for(2).size(), 2u);
  EXPECT_NE(out.find("adpcm_decode_block() did not return expected value!\n"
                     "adpcm_decode_data error\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fake.writes().empty());
}

TEST(UsbApi, AudioWithNobodyToTakeItStopsTheAudioAtFrameAndThenAtReport) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents), audio(kListenerAudio);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);
  api.register_listener(&audio.cv, &audio.record);
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));
  // With a general listener still registered, removing the last audio listener sends the first
  // stop command.
  ASSERT_TRUE(api.unregister_listener(&audio.cv));
  ASSERT_TRUE(fake.wait_writes(1));

  // Audio is still wanted: the block is decoded and finds nobody.
  for (const auto& report : audio_block_reports(test_block())) fake.push_read(report);
  // The decoded frame finds no audio listener, so the audio thread sends a second stop and logs
  // the "-1" line.
  ASSERT_TRUE(fake.wait_writes(2));
  EXPECT_EQ(count_lines(log, "no audio thread stop audio!-1"), 1);

  // Now nobody wants audio: the reader answers the report itself.
  fake.push_read(audio_block_reports(test_block())[0]);
  // The third stop comes from the reader and logs "-2"; all three writes are the same stop
  // command.
  ASSERT_TRUE(fake.wait_writes(3));
  EXPECT_EQ(count_lines(log, "no audio thread stop audio!-2"), 1);
  EXPECT_EQ(fake.writes(), std::vector<FakeHid::Bytes>(3, stop_audio_wire()));
}

TEST(UsbApi, The101stQueuedAudioReportIsDroppedWithDataQueue1Full) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  // Keys are condition-variable addresses and deliveries go in key order:
  // `first` is served before `stuck`.
  struct {
    // Members are laid out in declaration order, so `first`'s condition variable has the lower
    // address.
    TestListener first{kListenerAudio};
    TestListener stuck{kListenerAudio};
  } audio;
  usb_api api(env, quick_settings());
  for (TestListener* l : {&events, &audio.first, &audio.stuck}) {
    api.register_listener(&l->cv, &l->record);
  }
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));

  // The audio thread delivers the first frame to `first` and then waits
  // for `stuck`'s mutex; meanwhile nothing drains data_queue1.
  std::unique_lock<std::mutex> hold(audio.stuck.mutex);
  for (const auto& report : audio_block_reports(test_block())) fake.push_read(report);
  ASSERT_EQ(audio.first.wait_for(1).size(), 1u);
  // 101 audio reports are pushed while nothing drains the queue; only the last is dropped, and
  // report 21 marks that the reader got past them.
  for (int i = 0; i < 101; ++i) fake.push_read(input_report(kReportAudio));
  fake.push_read(input_report(21));
  ASSERT_EQ(events.wait_for(2).size(), 2u);
  EXPECT_EQ(count_lines(log, "data_queue1 full"), 1);
  hold.unlock();
  // Once the mutex is released, the blocked delivery completes, so `stuck` still gets the frame it
  // was waiting to deliver.
  EXPECT_EQ(audio.stuck.wait_for(1).size(), 1u);
}

TEST(UsbApi, LastAudioListenerLeavingStopsTheAudioOnlyWhileAGeneralListenerRemains) {
  // Each case runs with a fresh env and api; stop_commands is the number of writes expected after
  // both audio listeners leave.
  struct Case {
    bool general_listener;
    size_t stop_commands;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& c : cases) {
    TestEnv env;
    FakeHid& fake = env.fake_hid();
    fake.set_devices({{"/dev/hidraw0", true}});
    TestListener events(kListenerDeviceEvents), audio(kListenerAudio), second(kListenerAudio);
    std::condition_variable unknown;
    usb_api api(env, quick_settings());
    if (c.general_listener) api.register_listener(&events.cv, &events.record);
    api.register_listener(&audio.cv, &audio.record);
    api.register_listener(&second.cv, &second.record);
    api.start_threads();
    // A command that is written tells that the device is open.
    ASSERT_TRUE(eventually([&] {
      // Commands sent before the device opens are not written, so resending until one is written
      // shows that the link is up.
      api.send_command(make_hid_command(4, 0));
      return !fake.writes().empty();
    }));
    const size_t before = fake.writes().size();

    // Unregistering a condition variable that was never registered still returns true and writes
    // nothing.
    EXPECT_TRUE(api.unregister_listener(&unknown));
    EXPECT_TRUE(api.unregister_listener(&audio.cv));
    // One audio listener remains, so nothing is written yet.
    EXPECT_EQ(fake.writes().size(), before);
    EXPECT_TRUE(api.unregister_listener(&second.cv));
    const auto writes = fake.writes();
    ASSERT_EQ(writes.size(), before + c.stop_commands) << c.general_listener;
    if (c.stop_commands) {
      EXPECT_EQ(writes.back(), stop_audio_wire());
    }
  }
}

TEST(UsbApi, CommandsGoOutOnlyWhileTheDeviceIsOpenAndAReadErrorEndsTheReader) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);

  // Before start_threads no device is open, and the command is dropped rather than queued.
  api.send_command(make_hid_command(5, 0));
  EXPECT_TRUE(fake.writes().empty());

  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));
  api.send_command(make_hid_command(0x102, 1, 0x33));
  FakeHid::Bytes expected(kOutputReportSize, 0);
  // Only the low byte 0x02 of 0x102 appears at index 1, followed by 1 and 0x33; the rest of the
  // report is zero.
  expected[1] = 0x02;
  expected[2] = 1;
  expected[3] = 0x33;
  EXPECT_EQ(fake.writes(), std::vector<FakeHid::Bytes>{expected});

  fake.unplug();
  // The read error ends the reader and closes the device, and one log line is written.
  ASSERT_TRUE(eventually([&] { return !api.running() && fake.open_now() == 0; }));
  EXPECT_EQ(count_lines(log, "hid read error, device gone"), 1);
  api.send_command(make_hid_command(5, 0));
  // After the reader ends, commands are dropped again: the write count stays at 1.
  EXPECT_EQ(fake.writes().size(), 1u);
}

TEST(UsbApi, RestartWaitsForThePreviousReaderSoTheDeviceIsNeverOpenTwice) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));

  for (size_t round = 2; round <= 4; ++round) {
    // Stopping and at once starting again must wait for the old reader to close the device before
    // the new one opens it.
    api.stop_threads();
    api.start_threads();
    ASSERT_EQ(events.wait_for(round).size(), round);
  }
  EXPECT_EQ(fake.max_open_at_once(), 1);
  // One init per start: the first start and the three restarts.
  EXPECT_EQ(fake.init_calls(), 4);
}

TEST(UsbApi, StopDuringTheStartUpWaitEndsTheReaderBeforeItLooksForTheDevice) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents);
  UsbApiSettings settings = quick_settings();
  // An hour-long initial wait shows that the stop wakes the reader instead of the wait running
  // out.
  settings.initial_wait = std::chrono::hours(1);
  {
    usb_api api(env, settings);
    api.register_listener(&events.cv, &events.record);
    api.start_threads();
    api.stop_threads();
  }  // joins the threads: would take an hour if the wait ignored the stop
  EXPECT_EQ(fake.enumerate_calls(), 0);
  EXPECT_TRUE(fake.open_attempts().empty());
  EXPECT_TRUE(events.all().empty());
}

TEST(UsbApi, ResetListenersStopsAndDropsGeneralListenersButKeepsAudioOnes) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents), audio(kListenerAudio);
  usb_api api(env, quick_settings());
  api.register_listener(&events.cv, &events.record);
  api.register_listener(&audio.cv, &audio.record);
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));

  // The reset takes the registry only at its first try; the reader that has
  // just delivered might still hold it, so let the reader end first.
  api.stop_threads();
  ASSERT_TRUE(eventually([&] { return fake.open_now() == 0; }));
  api.reset_listeners();
  // Resetting listeners also leaves the api stopped.
  EXPECT_FALSE(api.running());
  TestListener probe(kListenerDeviceEvents);
  api.register_listener(&probe.cv, &probe.record);
  api.start_threads();
  // A listener registered after the reset gets the new link report, while `events`, dropped by the
  // reset, keeps only its first one.
  ASSERT_EQ(probe.wait_for(1).size(), 1u);
  for (const auto& report : audio_block_reports(test_block())) fake.push_read(report);
  // The audio listener survives the reset and still receives frames.
  EXPECT_EQ(audio.wait_for(1).size(), 1u);
  EXPECT_EQ(events.all().size(), 1u);
}

TEST(UsbApi, AListenerThatFallsBehindLosesOnlyWhatOverflowsItsQueueAndTheLossIsCountedAndLogged) {
  LogCapture log;
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener slow(kListenerDeviceEvents), pointer(kListenerPointerStatus);
  usb_api api(env, quick_settings());
  api.register_listener(&slow.cv, &slow.record);
  api.register_listener(&pointer.cv, &pointer.record);
  api.start_threads();
  // The link report reaching `pointer` shows that the device is open.
  ASSERT_EQ(pointer.wait_for(1).size(), 1u);

  // `slow` takes nothing until the end: its queue holds the link report
  // and the first 31 of these.
  for (uint8_t i = 1; i <= 40; ++i) fake.push_read(input_report(4, {i}));
  // Report 7 goes only to `pointer`, after the forty type-4 reports, so its arrival marks that the
  // reader handled them all.
  fake.push_read(input_report(7));
  ASSERT_EQ(pointer.wait_for(2).size(), 2u);

  const auto kept = slow.all();
  // 41 reports are offered (the link plus 40); the capacity keeps 32, so 9 are lost, and the
  // newest ones are the ones dropped.
  ASSERT_EQ(kept.size(), HidListener::kCapacity);
  EXPECT_EQ(kept[0].bytes[0], kReportLinkSuccess);
  // Payload byte i was pushed as the i-th report, so the kept ones are reports 1 to 31 in order.
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i].bytes[2], i);
  {
    // The overflow count belongs to the record, so it is read under the listener's mutex.
    std::lock_guard<std::mutex> lock(slow.mutex);
    EXPECT_EQ(slow.record.overflows(), 9u);
  }
  EXPECT_EQ(count_lines(log, "hid listener queue full, kind 2 dropped 9"), 1);
}

TEST(UsbApi, TheVendorCollectionIsOpenedWhateverIsListedBeforeItAndKeyboardsOrMiceNever) {
  using Interface = FakeHid::Interface;
  // The bool says whether opening succeeds, as broken_vendor shows; the two numbers are the
  // interface's HID usage page and usage.
  const Interface keyboard{"/dev/hidraw0", true, 0x01, 0x06};
  const Interface mouse{"/dev/hidraw1", true, 0x01, 0x02};
  const Interface keypad_page{"/dev/hidraw2", true, 0x07, 0x00};
  const Interface consumer{"/dev/hidraw3", true, 0x0C, 0x01};
  const Interface vendor{"/dev/hidraw4", true, 0xFF00, 0x01};
  const Interface broken_vendor{"/dev/hidraw5", false, 0xFFA0, 0x01};
  const Interface unknown{"/dev/hidraw6", true, 0, 0};
  struct Case {
    const char* what;
    std::vector<Interface> listed;
    std::vector<std::string> tried;  // in order
    uint8_t link;
  };
  const Case cases[] = {
      {"keyboard listed first", {keyboard, vendor}, {"/dev/hidraw4"}, kReportLinkSuccess},
      {"vendor after every other kind", {mouse, keypad_page, consumer, unknown, vendor},
       {"/dev/hidraw4"}, kReportLinkSuccess},
      {"a vendor one that fails, then the next vendor one", {consumer, broken_vendor, vendor},
       {"/dev/hidraw5", "/dev/hidraw4"}, kReportLinkSuccess},
      {"no vendor one: the rest as listed", {keyboard, consumer, unknown}, {"/dev/hidraw3"},
       kReportLinkSuccess},
      {"only a keyboard and a mouse", {keyboard, mouse}, {}, kReportLinkFailure},
  };
  for (const Case& c : cases) {
    TestEnv env;
    FakeHid& fake = env.fake_hid();
    fake.set_interfaces(c.listed);
    TestListener events(kListenerDeviceEvents);
    usb_api api(env, quick_settings());
    api.register_listener(&events.cv, &events.record);
    api.start_threads();
    // Each case gets exactly one link report: success after an open, failure when nothing could be
    // opened.
    const auto got = events.wait_for(1);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].bytes[0], c.link) << c.what;
    EXPECT_EQ(fake.open_attempts(), c.tried) << c.what;
  }
}

TEST(UsbApi, AnIdleConnectionSleepsUntilAReportComesInsteadOfPolling) {
  TestEnv env;
  FakeHid& fake = env.fake_hid();
  fake.set_devices({{"/dev/hidraw0", true}});
  TestListener events(kListenerDeviceEvents), audio(kListenerAudio);
  UsbApiSettings settings = quick_settings();
  // The five-second timeout is longer than the 300 ms sample below, so any wake-up in that window
  // cannot be a read timing out.
  settings.read_timeout = std::chrono::seconds(5);  // the reader wakes for reports alone
  // Taken before the api exists, so its reader and audio thread count as new threads.
  const auto before = sleeps_by_thread();
  usb_api api(env, settings);
  api.register_listener(&events.cv, &events.record);
  api.register_listener(&audio.cv, &audio.record);
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_link(api, events));
  for (const auto& report : audio_block_reports(test_block())) fake.push_read(report);
  ASSERT_EQ(audio.wait_for(1).size(), 1u) << "the audio thread wakes for reports";

  // A thread that polls goes to sleep and wakes thousands of times a
  // second; one that waits for its work, not at all.
  const long at_start = sleeps_of_new_threads(before);
  std::this_thread::sleep_for(300ms);
  // Fewer than ten voluntary sleeps in 300 ms across all new threads allows for a few wake-ups.
  EXPECT_LT(sleeps_of_new_threads(before) - at_start, 10);

  // Unplugging makes the pending read fail at once, so the destructor's join does not wait out the
  // five seconds.
  fake.unplug();  // ends the reader without waiting out its read
}
