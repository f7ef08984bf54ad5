// What the file store puts on the wire: request layouts, data and end
// frames, sequence numbers, how many frames it waits for, and what it never
// sends.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "device/cdc_file_sys_impl.h"
#include "tests/device/scripted_cdc_channel.h"
#include "tests/support/temp_folder.h"

namespace {

// Members are built in declaration order, so the channel and pauses_after both exist before
// file_sys is constructed with a pointer to the one and a callback writing to the other.
struct Store {
  ScriptedCdcChannel channel;
  std::vector<int> pauses_after;  // data frames written when each pause came
  // The store calls this at each pause of a paced upload; the callback ignores its argument and
  // records how many data frames had gone out by then, so pauses after the third and sixth of
  // seven frames give {3, 6}.
  cdc_file_sys file_sys{&channel, [this](int) { pauses_after.push_back(data_frames()); }};

  // Counts written frames whose first byte is 0x12, the tag these tests take as a data frame.
  int data_frames() const {
    int count = 0;
    for (const Bytes& frame : channel.written) count += frame[0] == 0x12;
    return count;
  }
};

// The stream is a temporary, so the file is flushed and closed before the path is returned; an
// empty vector leaves an empty file.
std::string write_local(const TempFolder& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = folder.path() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

// A 512-byte frame: tag 0x11 at byte 0, sequence at 1, operation at 2, the path from byte 3 and
// zeros elsewhere, so a 64-byte path fills bytes 3 to 66 with no terminator.
Bytes expected_request(uint8_t sequence, uint8_t op, const std::string& path) {
  Bytes frame(512, 0);
  frame[0] = 0x11;
  frame[1] = sequence;
  frame[2] = op;
  put_text(&frame, 3, path);
  return frame;
}

// Lays the numeric tail over the zeros after the path field: two 32-bit values at bytes 67 and 71
// and a flag byte at 75.
Bytes with_numbers(Bytes frame, int32_t start, int32_t size, uint8_t flag) {
  put_i32(&frame, 67, start);
  put_i32(&frame, 71, size);
  frame[75] = flag;
  return frame;
}

TEST(CdcFileSysWire, EachOperationSendsItsRequestLaidOutFieldByField) {
  TempFolder folder;
  const std::string local = write_local(folder, "three.bin", {1, 2, 3});
  const std::string long_path = "/" + std::string(63, 'p');  // fills the field, no terminator
  uint8_t buffer[100];
  const uint8_t data[1] = {9};
  struct Case {
    const char* what;
    std::function<void(ITovinCDCFileSys&)> call;
    Bytes expected;  // with sequence 42
  };
  // read_chunk, download and read_text share operation 2, and write_chunk and both uploads share
  // 3; whole-file reads carry start 0 and size -1, while uploads carry start -1, the local size (3
  // bytes here) and flag 1.
  const Case cases[] = {
      {"read_chunk", [&](ITovinCDCFileSys& fs) { fs.read_chunk(buffer, 5, 100, "/a/b.txt"); },
       with_numbers(expected_request(42, 2, "/a/b.txt"), 5, 100, 0)},
      {"write_chunk", [&](ITovinCDCFileSys& fs) { fs.write_chunk(data, -1, 0, "/w", 3); },
       with_numbers(expected_request(42, 3, "/w"), -1, 0, 3)},
      {"download",
       [&](ITovinCDCFileSys& fs) { fs.download("/d.bin", folder.path() + "/copy"); },
       with_numbers(expected_request(42, 2, "/d.bin"), 0, -1, 0)},
      {"read_text", [](ITovinCDCFileSys& fs) { fs.read_text("/t.txt"); },
       with_numbers(expected_request(42, 2, "/t.txt"), 0, -1, 0)},
      {"upload", [&](ITovinCDCFileSys& fs) { fs.upload("/ota/u.bin", local); },
       with_numbers(expected_request(42, 3, "/ota/u.bin"), -1, 3, 1)},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { fs.upload_paced("/u", local, 4, 0); },
       with_numbers(expected_request(42, 3, "/u"), -1, 3, 1)},
      {"path_command_5", [](ITovinCDCFileSys& fs) { fs.path_command_5("/ota"); },
       expected_request(42, 5, "/ota")},
      {"path_command_4", [](ITovinCDCFileSys& fs) { fs.path_command_4("/ota"); },
       expected_request(42, 4, "/ota")},
      {"file_info of a 64-byte path", [&](ITovinCDCFileSys& fs) { fs.file_info(long_path); },
       expected_request(42, 6, long_path)},
      {"list_folder", [](ITovinCDCFileSys& fs) { fs.list_folder("/"); },
       expected_request(42, 1, "/")},
      {"path_pair_command", [&](ITovinCDCFileSys& fs) { fs.path_pair_command("/old", long_path); },
       [&] {
         // The second path goes where other requests keep their numbers, so a 64-byte second path
         // fills bytes 67 to 130.
         Bytes frame = expected_request(42, 7, "/old");
         put_text(&frame, 67, long_path);
         return frame;
       }()},
  };
  for (const Case& c : cases) {
    Store store;
    // The store numbers its first frame one past the channel's counter, so 41 here gives the 42 in
    // every expected frame.
    store.channel.sequence = 41;
    c.call(store.file_sys);
    // ASSERT ends the case before front() is read on an empty list.
    ASSERT_FALSE(store.channel.written.empty()) << c.what;
    EXPECT_EQ(store.channel.written.front(), c.expected) << c.what;
    // Each operation queues for the port once and releases it once.
    EXPECT_EQ(store.channel.enqueued, 1) << c.what;
    EXPECT_EQ(store.channel.released, 1) << c.what << ": the port is handed back";
  }
}

// Sets byte 1 so that helper-built frames can be compared with those written at a given place in
// the exchange.
Bytes numbered(Bytes frame, uint8_t sequence) {
  frame[1] = sequence;
  return frame;
}

TEST(CdcFileSysWire, AWriteChunkOf1000BytesGoesAs508Then492ThenTheEndFrameThenWaitsForTheReply) {
  Store store;
  // The first junk frame must be read past; the trailing one must stay queued, which the last
  // check confirms.
  store.channel.replies = {junk_frame(), transfer_reply("/c", 0, 1000, 0), junk_frame()};
  const Bytes data = pattern(1000, 3);
  EXPECT_EQ(store.file_sys.write_chunk(data.data(), 0, 1000, "/c", 0), 0);

  const auto& written = store.channel.written;
  // A data frame carries at most 508 bytes, so 1000 bytes go as 508 then 492, numbered 2 and 3,
  // with the end frame at 4.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[1], numbered(data_frame(Bytes(data.begin(), data.begin() + 508)), 2));
  EXPECT_EQ(written[2], numbered(data_frame(Bytes(data.begin() + 508, data.end())), 3));
  EXPECT_EQ(written[3], numbered(end_frame(), 4));
  EXPECT_EQ(store.channel.replies.size(), 1u) << "reads stop at the reply";
}

TEST(CdcFileSysWire, AnUploadNumbersEveryFrameOneUpWrappingFrom255To0) {
  TempFolder folder;
  // 508 * 7 + 100 = 3656 bytes: seven full data frames and one of 100, so with the request and end
  // frame ten frames go out.
  const Bytes content = pattern(508 * 7 + 100, 11);
  const std::string local = write_local(folder, "big.bin", content);
  Store store;
  // From 250 the ten frames are numbered 251 to 255 and then 0 to 4, so the sixth frame shows the
  // wrap.
  store.channel.sequence = 250;
  store.channel.replies = {transfer_reply("/big.bin", -1, 3656, 0)};
  testing::internal::CaptureStdout();
  EXPECT_NE(store.file_sys.upload("/big.bin", local).find("\"code\":200"), std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "size=3656\n");

  const auto& written = store.channel.written;
  ASSERT_EQ(written.size(), 10u) << "request, 8 data frames, end";
  Bytes sent;
  for (size_t i = 0; i < written.size(); ++i) {
    // The cast wraps 251 + i into a byte, so 256 compares as 0.
    EXPECT_EQ(written[i][1], static_cast<uint8_t>(251 + i)) << "frame " << i;
    if (written[i][0] != 0x12) continue;
    // The payload length sits little-endian in bytes 2 and 3 and the payload starts at byte 4;
    // joining the payloads in order must rebuild the file.
    const size_t n = written[i][2] | written[i][3] << 8;
    sent.insert(sent.end(), written[i].begin() + 4, written[i].begin() + 4 + static_cast<long>(n));
  }
  EXPECT_EQ(sent, content);
  EXPECT_EQ(written.back()[0], 0x13);
}

TEST(CdcFileSysWire, PacedUploadsPauseWhereTheCounterRunsOut) {
  TempFolder folder;
  // 508 * 7 bytes fill exactly seven data frames, with no short one.
  const std::string local = write_local(folder, "f.bin", pattern(508 * 7, 1));  // 7 data frames
  struct Case {
    int frames_per_pause, pause_ms;
    std::vector<int> pauses_after;
  };
  // With 3 frames per pause the pauses come after frames 2, 4 and 6; with 1 or 0 after every
  // frame, the last too; a zero pause or a limit of 100 gives no callback at all.
  const Case cases[] = {
      {5, 3, {3, 6}},  // counter 0, 2, 4, then the pause
      {4, 3, {3, 6}},
      {3, 3, {2, 4, 6}},
      {1, 3, {1, 2, 3, 4, 5, 6, 7}},
      {0, 3, {1, 2, 3, 4, 5, 6, 7}},
      {1, 0, {}},
      {100, 3, {}},
  };
  for (const Case& c : cases) {
    Store store;
    // 3556 is 508 * 7, the local file's size.
    store.channel.replies = {transfer_reply("/f", -1, 3556, 0)};
    EXPECT_NE(store.file_sys.upload_paced("/f", local, c.frames_per_pause, c.pause_ms), "");
    EXPECT_EQ(store.data_frames(), 7);
    EXPECT_EQ(store.pauses_after, c.pauses_after) << c.frames_per_pause << " " << c.pause_ms;
  }
}

TEST(CdcFileSysWire, SendRawWritesTheFileAsItIsWithoutTheQueueOrAReply) {
  TempFolder folder;
  const Bytes content = pattern(1000, 5);
  Store store;
  // A reply is queued so that any read would find one; reads must still stay at zero.
  store.channel.replies = {reply_frame()};
  EXPECT_EQ(store.file_sys.send_raw(write_local(folder, "raw.bin", content)), "");
  ASSERT_EQ(store.channel.written.size(), 2u);
  // Raw sends go unframed in 512-byte pieces: 1000 bytes become 512 and 488.
  EXPECT_EQ(store.channel.written[0], Bytes(content.begin(), content.begin() + 512));
  EXPECT_EQ(store.channel.written[1], Bytes(content.begin() + 512, content.end()));
  EXPECT_EQ(store.channel.enqueued, 0);
  EXPECT_EQ(store.channel.reads, 0);
}

TEST(CdcFileSysWire, AFailedWriteEndsTheExchangeWithoutWaitingAndHandsThePortBack) {
  TempFolder folder;
  // 508 * 4 = 2032 bytes make six writes: request, four data frames and the end frame.
  const std::string local = write_local(folder, "f.bin", pattern(508 * 4, 1));
  struct Case {
    const char* what;
    int writes_that_succeed;
    std::function<std::string(ITovinCDCFileSys&)> call;
    std::string result;
    size_t written;
  };
  // The written count equals writes_that_succeed, so with 2 the request and first data frame go
  // out and the second data frame fails, and with 5 only the end frame fails.
  const Case cases[] = {
      {"upload, second data frame", 2, [&](ITovinCDCFileSys& fs) { return fs.upload("/f", local); },
       "{\"code\":500,\"msg\":\"upload error!\"}\n", 2},
      {"upload, end frame", 5, [&](ITovinCDCFileSys& fs) { return fs.upload("/f", local); },
       "{\"code\":500,\"msg\":\"upload error!\"}\n", 5},
      {"upload_paced, request", 0,
       [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/f", local, 2, 0); }, "", 0},
      {"file_info, request", 0, [](ITovinCDCFileSys& fs) { return fs.file_info("/f"); }, "", 0},
      {"read_text, request", 0, [](ITovinCDCFileSys& fs) { return fs.read_text("/f"); }, "", 0},
      {"write_chunk, data", 1,
       [](ITovinCDCFileSys& fs) {
         const Bytes data(600, 1);
         return std::to_string(fs.write_chunk(data.data(), 0, 600, "/f", 0));
       },
       "-1", 1},
  };
  for (const Case& c : cases) {
    Store store;
    store.channel.writes_that_succeed = c.writes_that_succeed;
    // Replies are queued so that a store waiting after a failed write would find one; reads must
    // stay at zero.
    store.channel.replies = {transfer_reply("/f", -1, 2032, 0), end_frame()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(store.file_sys), c.result) << c.what;
    // Discards the capture so the next case starts fresh.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(store.channel.written.size(), c.written) << c.what << ": nothing sent after";
    EXPECT_EQ(store.channel.reads, 0) << c.what;
    // Every queue entry must be matched by a release, whether the request or a later write failed.
    EXPECT_EQ(store.channel.released, store.channel.enqueued) << c.what;
  }
}

TEST(CdcFileSysWire, NothingIsSentForARefusedRequest) {
  TempFolder folder;
  const std::string local = write_local(folder, "f.bin", pattern(10, 1));
  // 65 characters, one more than the 64-byte path field.
  const std::string too_long = "/" + std::string(64, 'x');
  uint8_t buffer[16];
  struct Case {
    const char* what;
    std::function<std::string(ITovinCDCFileSys&)> call;
    std::string result;
  };
  // Most refusals give this line; read_chunk returns 0, write_chunk -1 and read_text an empty
  // string instead.
  const std::string path_too_long = "{\"code\":1009,\"msg\":\"path too long!\"}\n";
  // An empty local file, a folder and a missing file all get code 1001, the same reply.
  const Case cases[] = {
      {"read_chunk",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.read_chunk(buffer, 0, 16, too_long)); },
       "0"},
      {"write_chunk",
       [&](ITovinCDCFileSys& fs) {
         return std::to_string(fs.write_chunk(buffer, 0, 16, too_long, 1));
       },
       "-1"},
      {"download", [&](ITovinCDCFileSys& fs) { return fs.download(too_long, local + ".copy"); },
       path_too_long},
      {"upload", [&](ITovinCDCFileSys& fs) { return fs.upload(too_long, local); }, path_too_long},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { return fs.upload_paced(too_long, local, 1, 0); },
       path_too_long},
      {"path_command_5", [&](ITovinCDCFileSys& fs) { return fs.path_command_5(too_long); },
       path_too_long},
      {"path_command_4", [&](ITovinCDCFileSys& fs) { return fs.path_command_4(too_long); },
       path_too_long},
      {"file_info", [&](ITovinCDCFileSys& fs) { return fs.file_info(too_long); }, path_too_long},
      {"path_pair_command, first",
       [&](ITovinCDCFileSys& fs) { return fs.path_pair_command(too_long, "/b"); }, path_too_long},
      {"path_pair_command, second",
       [&](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", too_long); }, path_too_long},
      {"list_folder", [&](ITovinCDCFileSys& fs) { return fs.list_folder(too_long); },
       path_too_long},
      {"read_text", [&](ITovinCDCFileSys& fs) { return fs.read_text(too_long); }, ""},
      {"upload of an empty file",
       [&](ITovinCDCFileSys& fs) { return fs.upload("/e", write_local(folder, "empty", {})); },
       "{\"code\":1001,\"msg\":\"local file not exist!\"}\n"},
      {"upload of a folder", [&](ITovinCDCFileSys& fs) { return fs.upload("/e", folder.path()); },
       "{\"code\":1001,\"msg\":\"local file not exist!\"}\n"},
      {"upload_paced of a missing file",
       [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/e", local + ".none", 1, 0); },
       "{\"code\":1001,\"msg\":\"local file not exist!\"}\n"},
      {"send_raw of a folder", [&](ITovinCDCFileSys& fs) { return fs.send_raw(folder.path()); },
       "{\"code\":1001,\"msg\":\"local file not exist!\"}\n"},
  };
  // Each refusal comes before the store queues for the port, so enqueued stays 0 and nothing is
  // written.
  for (const Case& c : cases) {
    Store store;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(store.file_sys), c.result) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store.channel.written.empty()) << c.what;
    EXPECT_EQ(store.channel.enqueued, 0) << c.what;
  }
}

TEST(CdcFileSysWire, UploadPrintsTheSizeBeforeItsLocalAndPortChecks) {
  TempFolder folder;
  struct Case {
    const char* what;
    Bytes content;
    bool port_opens;
    std::string printed, result;
  };
  // Both fail, yet the size is printed first: 0 for the empty file, 5 when the port does not open.
  const Case cases[] = {
      {"empty file", {}, true, "size=0\n", "{\"code\":1001,\"msg\":\"local file not exist!\"}\n"},
      {"dongle absent", pattern(5, 1), false, "size=5\n",
       "{\"code\":2001,\"msg\":\"cdc open failure!\"}\n"},
  };
  for (const Case& c : cases) {
    Store store;
    // A port that will not open makes the upload answer with code 2001 and write nothing.
    store.channel.port_opens = c.port_opens;
    const std::string local = write_local(folder, "f.bin", c.content);
    testing::internal::CaptureStdout();
    EXPECT_EQ(store.file_sys.upload("/f.bin", local), c.result) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
    EXPECT_TRUE(store.channel.written.empty()) << c.what;
  }
  Store store;
  testing::internal::CaptureStdout();
  // A missing local file prints -1 as its size.
  store.file_sys.upload("/f.bin", folder.path() + "/missing");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "size=-1\n");
}

}  // namespace
