/*
 * Tests that RecordingNotes follows the service's datagrams in order. It remembers the data_path
 * of the last start_recorder, decoded, with audio.mp3 appended. On stop_recorder it names that
 * file with recordLength, or says nothing was recorded when the length is 0. Other or malformed
 * messages give no note.
 */
#include "tools/zelpractl/recording_notes.h"

#include <gtest/gtest.h>

TEST(RecordingNotes, NamesTheFileOfTheRecordingThatStartedAndStopped) {
  RecordingNotes notes;
  struct Step {
    const char* datagram;
    const char* note;
  };
  const Step steps[] = {
      {R"({"req":"stop_recorder","data":{"recordLength":0}})", ""},  // nothing started yet
      {R"({"req":"start_recorder","data":{"time":5,"data_path":"/tmp/my%20talk"}})",
       "recording to /tmp/my talk/audio.mp3"},
      {R"({"req":"keepalive"})", ""},
      {"not json", ""},
      {R"({"req":"stop_recorder","data":{"recordLength":4321}})",
       "recorded 4321 ms to /tmp/my talk/audio.mp3"},
      {R"({"req":"stop_recorder","data":{"recordLength":0}})",
       "nothing recorded (could the folder be written?)"},
  };
  for (const Step& step : steps) EXPECT_EQ(notes.on_message(step.datagram), step.note) << step.datagram;
}
