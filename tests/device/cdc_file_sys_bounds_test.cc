// The file store against a device that does not stop: every answer is
// bounded in what it may bring and how long it may take, and a port that
// was never granted is a failure, not an empty success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "device/cdc_file_sys_impl.h"
#include "tests/device/local_files.h"
#include "tests/device/scripted_cdc_channel.h"

namespace {

// These are the texts the store returns when an answer passes a bound and when the port queue is
// busy.
const std::string kOutOfBounds = "{\"code\":2003,\"msg\":\"cdc answer out of bounds!\"}\n";
const std::string kPortBusy = "{\"code\":2002,\"msg\":\"cdc port busy!\"}\n";

using Call = std::function<std::string(ITovinCDCFileSys&)>;

// A data frame of size bytes, all 0x5A.
Bytes data_of(size_t size) { return data_frame(Bytes(size, 0x5A)); }

class CdcFileSysBounds : public LocalFiles {
 protected:
  // Shared by the read_chunk cases; 2000 bytes is exactly what the largest of them asks for.
  uint8_t buffer_[2000] = {};
};

TEST_F(CdcFileSysBounds, ADeviceThatStreamsWithoutAnEndFrameIsCutOffAtTheAnswersBound) {
  const std::string target = fresh_path();
  struct Case {
    const char* what;
    Call call;
    std::vector<Bytes> first;  // then `endless` for ever
    Bytes endless;
    std::string result;
    int max_reads;
  };
  // Worked bounds. A listing allows the reply read, 1024 entries and one more read, 1026 in all. A
  // download announced at 1000 bytes fails on its second 508-byte frame, since 1016 passes 1000.
  // Announcing (16 << 20) + 1 bytes fails right after the reply read.
  const Case cases[] = {
      {"listing, entries", [](ITovinCDCFileSys& fs) { return fs.list_folder("/ota"); },
       {path_reply("/ota", 0)}, entry_frame(1, 0x20, "x.bin", 1), kOutOfBounds, 1 + 1024 + 1},
      {"listing, no reply, empty data frames",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/ota"); }, {}, data_frame({}),
       kOutOfBounds, 1024 + 1},
      {"listing, replies",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/ota"); }, {}, path_reply("/ota", 0),
       "{\"code\":200,\"data\":{\"code\":0,\"count\":0,\"list\":[],\"path\":\"/ota\"},"
       "\"msg\":\"success\"}\n",
       1 + 10},
      {"download, data past the announced size",
       [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); },
       {transfer_reply("/d", 0, 1000, 0)}, data_of(508), kOutOfBounds, 1 + 2},
      {"download, data without a reply",
       [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); }, {}, data_of(1),
       kOutOfBounds, 1},
      {"download, replies",
       [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); }, {},
       transfer_reply("/d", 0, 0, 0),
       "{\"code\":200,\"data\":{\"code\":0,\"path\":\"/d\",\"size\":0,\"startPos\":0},"
       "\"msg\":\"success\"}\n",
       1 + 10},
      {"download, more than a read may announce",
       [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); },
       {transfer_reply("/d", 0, (16 << 20) + 1, 0)}, data_of(508), kOutOfBounds, 1},
      {"read_text, data", [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); },
       {transfer_reply("/t", 0, 100, 0)}, data_of(60), "", 1 + 2},
      {"read_text, empty data frames", [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); },
       {transfer_reply("/t", 0, 100, 0), data_of(60)}, data_frame({}), std::string(60, 0x5A),
       2 + 10},
      {"read_chunk, data",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.read_chunk(buffer_, 0, 2000, "/r")); },
       {transfer_reply("/r", 0, 2000, 0)}, data_of(508), "0", 1 + 4},
      {"read_chunk, more than asked for",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.read_chunk(buffer_, 0, 10, "/r")); },
       {transfer_reply("/r", 0, 11, 0)}, data_of(1), "0", 1},
      {"upload, data instead of a reply",
       [&](ITovinCDCFileSys& fs) { return fs.upload("/u", local({1, 2})); }, {}, data_of(508),
       "{\"code\":500,\"msg\":\"upload error!\"}\n", 10},
      {"file_info, end frames", [](ITovinCDCFileSys& fs) { return fs.file_info("/i"); }, {},
       end_frame(), "", 10},
  };
  // More bounds. read_text announced at 100 fails on its second 60-byte frame (120). read_chunk
  // asked for 2000 fails on its fourth 508-byte frame (2032). Repeated replies, empty data frames,
  // end frames, or data before an upload's reply end the call after at most ten such frames.
  for (const Case& c : cases) {
    ScriptedCdcChannel channel;
    // Frames from first are replayed in order, then endless answers every further read, so only
    // the store's own bounds can end the call.
    channel.replies.assign(c.first.begin(), c.first.end());
    channel.endless = c.endless;
    cdc_file_sys file_sys(&channel, [](int) {});
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(file_sys), c.result) << c.what;
    // stdout is captured and discarded so that printed messages stay out of the test log.
    testing::internal::GetCapturedStdout();
    EXPECT_LE(channel.reads, c.max_reads) << c.what;
    EXPECT_EQ(channel.released, channel.enqueued) << c.what << ": the port is handed back";
  }
  // Checked once, after every download case has written to the same target.
  EXPECT_LE(std::filesystem::file_size(target), 1000u) << "no more than announced reaches the disk";
}

TEST_F(CdcFileSysBounds, AnAnswerThatTricklesFailsOnceItTakesLongerThanItMay) {
  // Every read takes 1 s on the channel's clock and brings one byte.
  CdcAnswerLimits limits;
  // allowed_ms below is built from these: reply_ms once, plus frame_ms for each frame the case
  // allows.
  limits.reply_ms = 5000;
  limits.frame_ms = 100;
  const std::string target = fresh_path();
  struct Case {
    const char* what;
    Call call;
    Bytes first;
    Bytes endless;
    std::string result;
    uint32_t allowed_ms;  // the answer's time
  };
  // Worked budgets. The 2000-byte download allows 5000 + 5 * 100 = 5500 ms, so its clock must end
  // in (5500, 7500]. The listing allows 5000 + 1025 * 100 = 107500 ms.
  const Case cases[] = {
      {"download of 2000 bytes: 5 frames and the end",
       [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); },
       transfer_reply("/d", 0, 2000, 0), data_of(1), kOutOfBounds, 5000 + 5 * 100},
      {"read_text", [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); },
       transfer_reply("/t", 0, 2000, 0), data_of(1), "", 5000 + 5 * 100},
      {"listing: up to 1024 entries and the end",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/"); }, path_reply("/", 0),
       entry_frame(1, 0x20, "slow", 1), kOutOfBounds, 5000 + 1025 * 100},
  };
  for (const Case& c : cases) {
    ScriptedCdcChannel channel;
    channel.ms_per_read = 1000;
    channel.replies = {c.first};
    channel.endless = c.endless;
    // limits replaces the default bounds for this store only.
    cdc_file_sys file_sys(&channel, [](int) {}, limits);
    EXPECT_EQ(c.call(file_sys), c.result) << c.what;
    // The clock starts at the first read; the last read may end a second
    // past the limit.
    EXPECT_GT(channel.clock_ms, c.allowed_ms) << c.what;
    EXPECT_LE(channel.clock_ms, c.allowed_ms + 2000) << c.what;
  }
}

TEST_F(CdcFileSysBounds, AnUploadSendsNoMoreThanTheSizeItAnnouncedWhenTheFileGrows) {
  // The file holds 600 bytes on disk when the upload starts.
  const std::string file = local(Bytes(600, 1));
  ScriptedCdcChannel channel;
  channel.replies = {transfer_reply("/u", -1, 600, 0)};
  // When a frame starting with 0x11 is written, 5000 more bytes are appended, so the file grows
  // well past the 600 the reply confirmed.
  channel.on_write = [&](const Bytes& frame) {
    if (frame[0] == 0x11) std::ofstream(file, std::ios::app) << std::string(5000, 'g');
  };
  cdc_file_sys file_sys(&channel, [](int) {});
  testing::internal::CaptureStdout();
  EXPECT_NE(file_sys.upload("/u", file).find("\"code\":200"), std::string::npos);
  testing::internal::GetCapturedStdout();
  size_t sent = 0;
  for (const Bytes& frame : channel.written) {
    // Frames starting with 0x12 hold a little-endian length in bytes 2 and 3. Their sum gives the
    // bytes sent, which must stop at 600.
    if (frame[0] == 0x12) sent += frame[2] | frame[3] << 8;
  }
  EXPECT_EQ(sent, 600u);
  // The upload still closes with a frame starting with 0x13.
  EXPECT_EQ(channel.written.back()[0], 0x13);
}

TEST_F(CdcFileSysBounds, ABusyPortQueueIsReportedAsTheFailureItIs) {
  const std::string file = local({1, 2, 3});
  const std::string target = fresh_path();
  // Expected results differ: read_chunk gives 0, write_chunk gives -1, read_text gives an empty
  // string, and every other operation gives kPortBusy.
  const struct {
    const char* what;
    Call call;
    std::string result;
  } cases[] = {
      {"read_chunk",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.read_chunk(buffer_, 0, 4, "/r")); },
       "0"},
      {"write_chunk",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.write_chunk(buffer_, 0, 4, "/w", 0)); },
       "-1"},
      {"download", [&](ITovinCDCFileSys& fs) { return fs.download("/d", target); }, kPortBusy},
      {"upload", [&](ITovinCDCFileSys& fs) { return fs.upload("/u", file); }, kPortBusy},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/u", file, 2, 0); },
       kPortBusy},
      {"path_command_5", [](ITovinCDCFileSys& fs) { return fs.path_command_5("/ota"); },
       kPortBusy},
      {"path_command_4", [](ITovinCDCFileSys& fs) { return fs.path_command_4("/ota"); },
       kPortBusy},
      {"file_info", [](ITovinCDCFileSys& fs) { return fs.file_info("/i"); }, kPortBusy},
      {"path_pair_command", [](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", "/b"); },
       kPortBusy},
      {"list_folder", [](ITovinCDCFileSys& fs) { return fs.list_folder("/ota"); }, kPortBusy},
      {"read_text", [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); }, ""},
  };
  for (const auto& c : cases) {
    ScriptedCdcChannel channel;
    // With the queue busy, no case may write, read or release anything.
    channel.queue_busy = true;
    // A device that would answer anything, had it been asked.
    channel.endless = path_reply("/", 0);
    cdc_file_sys file_sys(&channel, [](int) {});
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(file_sys), c.result) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(channel.written.empty()) << c.what;
    EXPECT_EQ(channel.reads, 0) << c.what;
    EXPECT_EQ(channel.released, 0) << c.what << ": a port never granted is not handed back";
  }
}

}  // namespace
