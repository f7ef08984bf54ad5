// What the file store makes of the device's frames: the result texts of
// every operation, the bytes it gathers, and when it stops listening.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "device/cdc_file_sys_impl.h"
#include "tests/device/local_files.h"
#include "tests/device/scripted_cdc_channel.h"
#include "tests/support/temp_folder.h"

namespace {

using Call = std::function<std::string(ITovinCDCFileSys&)>;

// One operation, the frames the channel replays in order, and the exact text the operation must
// return.
struct Case {
  const char* what;
  Call call;
  std::vector<Bytes> replies;
  std::string result;
};

// port_opens false makes the scripted channel's port fail to open, as in the absent-dongle test.
// Each run uses a fresh channel and store, and checks that every enqueue was matched by a release.
void run(const Case& c, bool port_opens = true) {
  ScriptedCdcChannel channel;
  channel.port_opens = port_opens;
  channel.replies.assign(c.replies.begin(), c.replies.end());
  cdc_file_sys file_sys(&channel, [](int) {});
  testing::internal::CaptureStdout();
  EXPECT_EQ(c.call(file_sys), c.result) << c.what;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(channel.released, channel.enqueued) << c.what << ": the port is handed back";
}

std::vector<Bytes> repeated(const Bytes& frame, int times) {
  return std::vector<Bytes>(static_cast<size_t>(times), frame);
}

// a is taken by value, so chains like start + repeated(...) + {...} build a new list without
// changing their operands.
std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using CdcFileSysResult = LocalFiles;

TEST_F(CdcFileSysResult, EveryOperationReportsTheReplyFieldsInItsText) {
  const std::string file = local({1, 2, 3});
  // The expected texts list keys alphabetically and end in a newline. path_command_4 skips a junk,
  // a data and an end frame before its reply. A 24-character name comes back whole, and a size of
  // -1 stays -1. A listing stops at its end frame, so the later /late reply is never reported. A
  // listing with no frames at all still succeeds, with count 0 and an empty path.
  const Case cases[] = {
      {"path_command_5", [](ITovinCDCFileSys& fs) { return fs.path_command_5("/ota"); },
       {path_reply("/ota", 0)},
       "{\"code\":200,\"data\":{\"code\":0,\"path\":\"/ota\"},\"msg\":\"success\"}\n"},
      {"path_command_4", [](ITovinCDCFileSys& fs) { return fs.path_command_4("/ota"); },
       {junk_frame(), data_frame({1}), end_frame(), path_reply("/ota", 3)},
       "{\"code\":200,\"data\":{\"code\":3,\"path\":\"/ota\"},\"msg\":\"success\"}\n"},
      {"file_info", [](ITovinCDCFileSys& fs) { return fs.file_info("/a.bin"); },
       {info_reply(1, 0x20, "a.bin", 123456, 0)},
       "{\"code\":200,\"data\":{\"attrib\":32,\"code\":0,\"exist\":1,\"filename\":\"a.bin\","
       "\"size\":123456},\"msg\":\"success\"}\n"},
      {"file_info, 24-byte name field",
       [](ITovinCDCFileSys& fs) { return fs.file_info("/n"); },
       {info_reply(1, 0x20, std::string(24, 'n'), -1, 1)},
       "{\"code\":200,\"data\":{\"attrib\":32,\"code\":1,\"exist\":1,\"filename\":\"" +
           std::string(24, 'n') + "\",\"size\":-1},\"msg\":\"success\"}\n"},
      {"path_pair_command",
       [](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", "/b"); }, {pair_reply(2)},
       "{\"code\":200,\"data\":{\"code\":2},\"msg\":\"success\"}\n"},
      {"list_folder",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/ota"); },
       {path_reply("/ota", 0), entry_frame(1, 0x20, "b.bin", 70000),
        entry_frame(1, 0x10, "sub", 0), end_frame(), path_reply("/late", 9)},
       "{\"code\":200,\"data\":{\"code\":0,\"count\":2,\"list\":[{\"attrib\":32,\"exist\":1,"
       "\"filename\":\"b.bin\",\"size\":70000},{\"attrib\":16,\"exist\":1,\"filename\":\"sub\","
       "\"size\":0}],\"path\":\"/ota\"},\"msg\":\"success\"}\n"},
      {"list_folder without any frame", [](ITovinCDCFileSys& fs) { return fs.list_folder("/"); },
       {},
       "{\"code\":200,\"data\":{\"code\":0,\"count\":0,\"list\":[],\"path\":\"\"},"
       "\"msg\":\"success\"}\n"},
      {"download",
       [this](ITovinCDCFileSys& fs) { return fs.download("/d", fresh_path()); },
       {transfer_reply("/d", 0, 2, 0), data_frame({7, 8}), end_frame()},
       "{\"code\":200,\"data\":{\"code\":0,\"path\":\"/d\",\"size\":2,\"startPos\":0},"
       "\"msg\":\"success\"}\n"},
      {"upload", [&](ITovinCDCFileSys& fs) { return fs.upload("/u", file); },
       {junk_frame(), transfer_reply("/u", -1, 3, 0)},
       "{\"code\":200,\"data\":{\"code\":0,\"path\":\"/u\",\"size\":3,\"startPos\":-1},"
       "\"msg\":\"success\"}\n"},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/u", file, 1, 1); },
       {transfer_reply("/u", -1, 3, 3)},
       "{\"code\":200,\"data\":{\"code\":3,\"path\":\"/u\",\"size\":3,\"startPos\":-1},"
       "\"msg\":\"success\"}\n"},
      {"read_text skips the reply",
       [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); },
       {transfer_reply("/t", 0, 5, 0), data_frame({'h', 'e'}), junk_frame(),
        data_frame({'l', 'l', 'o'}), end_frame(), data_frame({'!'})},
       "hello"},
  };
  // upload skips a junk frame before its reply and reports startPos -1, and upload_paced passes
  // the reply's code 3 through. read_text joins "he" and "llo" across a junk frame and leaves out
  // the "!" after the end frame.
  for (const Case& c : cases) run(c);
}

TEST_F(CdcFileSysResult, WithoutAReplyEachOperationGivesItsOwnAnswer) {
  const std::string file = local({1, 2, 3});
  const std::string upload_error = "{\"code\":500,\"msg\":\"upload error!\"}\n";
  // Ten junk frames come before the reply, so a store that gives up after ten strays never reaches
  // it.
  const std::vector<Bytes> silence = repeated(junk_frame(), 10) + std::vector<Bytes>{reply_frame()};
  // The answers differ. The path and pair commands, file_info, download with only an end frame,
  // and upload_paced give an empty string, while upload gives upload_error. The last case shows
  // that nine strays are not yet enough to give up.
  const Case cases[] = {
      {"path_command_5", [](ITovinCDCFileSys& fs) { return fs.path_command_5("/ota"); }, silence,
       ""},
      {"path_command_4", [](ITovinCDCFileSys& fs) { return fs.path_command_4("/ota"); }, {}, ""},
      {"file_info", [](ITovinCDCFileSys& fs) { return fs.file_info("/a"); }, silence, ""},
      {"path_pair_command", [](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", "/b"); },
       silence, ""},
      {"download", [this](ITovinCDCFileSys& fs) { return fs.download("/d", fresh_path()); },
       {end_frame()}, ""},
      {"upload", [&](ITovinCDCFileSys& fs) { return fs.upload("/u", file); }, silence,
       upload_error},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/u", file, 2, 1); },
       silence, ""},
      {"nine stray frames are still waited through",
       [](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", "/b"); },
       repeated(junk_frame(), 9) + std::vector<Bytes>{pair_reply(0)},
       "{\"code\":200,\"data\":{\"code\":0},\"msg\":\"success\"}\n"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(CdcFileSysResult, TenStrayFramesEndAListingWithTheEntriesSoFar) {
  // A reply and one entry, then strays. Ten strays end the listing with entry a only, and b is
  // never read. After nine, the listing takes b and runs on to the end frame.
  const std::vector<Bytes> start = {path_reply("/", 0), entry_frame(1, 0x20, "a", 1)};
  const Case cases[] = {
      {"ten stray frames",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/"); },
       start + repeated(junk_frame(), 10) + std::vector<Bytes>{entry_frame(1, 0x20, "b", 2)},
       "{\"code\":200,\"data\":{\"code\":0,\"count\":1,\"list\":[{\"attrib\":32,\"exist\":1,"
       "\"filename\":\"a\",\"size\":1}],\"path\":\"/\"},\"msg\":\"success\"}\n"},
      {"nine, then the listing goes on",
       [](ITovinCDCFileSys& fs) { return fs.list_folder("/"); },
       start + repeated(junk_frame(), 9) +
           std::vector<Bytes>{entry_frame(1, 0x20, "b", 2), junk_frame(), end_frame()},
       "{\"code\":200,\"data\":{\"code\":0,\"count\":2,\"list\":[{\"attrib\":32,\"exist\":1,"
       "\"filename\":\"a\",\"size\":1},{\"attrib\":32,\"exist\":1,\"filename\":\"b\",\"size\":2}],"
       "\"path\":\"/\"},\"msg\":\"success\"}\n"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(CdcFileSysResult, WithTheDongleAbsentEveryOperationFailsItsOwnWay) {
  const std::string file = local({1});
  const std::string open_failure = "{\"code\":2001,\"msg\":\"cdc open failure!\"}\n";
  uint8_t buffer[4];
  // Every case runs with a port that fails to open. read_chunk gives 0, write_chunk -1, read_text
  // an empty string and is_available "no"; the rest give the open-failure text.
  const Case cases[] = {
      {"read_chunk",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.read_chunk(buffer, 0, 4, "/r")); }, {},
       "0"},
      {"write_chunk",
       [&](ITovinCDCFileSys& fs) { return std::to_string(fs.write_chunk(buffer, 0, 4, "/w", 0)); },
       {}, "-1"},
      {"download", [this](ITovinCDCFileSys& fs) { return fs.download("/d", fresh_path()); }, {},
       open_failure},
      {"upload_paced", [&](ITovinCDCFileSys& fs) { return fs.upload_paced("/u", file, 1, 0); }, {},
       open_failure},
      {"path_command_5", [](ITovinCDCFileSys& fs) { return fs.path_command_5("/ota"); }, {},
       open_failure},
      {"path_command_4", [](ITovinCDCFileSys& fs) { return fs.path_command_4("/ota"); }, {},
       open_failure},
      {"file_info", [](ITovinCDCFileSys& fs) { return fs.file_info("/a"); }, {}, open_failure},
      {"path_pair_command", [](ITovinCDCFileSys& fs) { return fs.path_pair_command("/a", "/b"); },
       {}, open_failure},
      {"list_folder", [](ITovinCDCFileSys& fs) { return fs.list_folder("/"); }, {}, open_failure},
      {"read_text", [](ITovinCDCFileSys& fs) { return fs.read_text("/t"); }, {}, ""},
      {"send_raw", [&](ITovinCDCFileSys& fs) { return fs.send_raw(file); }, {}, open_failure},
      {"is_available",
       [](ITovinCDCFileSys& fs) { return std::string(fs.is_available() ? "yes" : "no"); }, {},
       "no"},
  };
  for (const Case& c : cases) run(c, false);
}

TEST_F(CdcFileSysResult, ReadChunkFillsTheBufferInOrderAndNeverPastItsSize) {
  ScriptedCdcChannel channel;
  // The reply announces 6 bytes from position 10. The data frames of 4 and 2 bytes land in
  // buffer[0..5] in arrival order, and buffer[6] and buffer[7] keep their zeros.
  channel.replies = {transfer_reply("/r", 10, 6, 0), data_frame({1, 2, 3, 4}), data_frame({5, 6}),
                     end_frame()};
  cdc_file_sys file_sys(&channel);
  uint8_t buffer[8] = {0};
  EXPECT_EQ(file_sys.read_chunk(buffer, 10, 6, "/r"), 6);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));

  // Reading to the end fills nothing, and tells the size.
  channel.replies = {transfer_reply("/r", 0, 3, 0), data_frame({7, 8, 9}), end_frame()};
  EXPECT_EQ(file_sys.read_chunk(buffer, 0, -1, "/r"), 3);
  // The buffer still holds the first call's bytes, which shows that 7, 8 and 9 were not copied;
  // the 3 returned above is the reply's size.
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(CdcFileSysResult, DownloadWritesEveryDataFrameToTheLocalFile) {
  // 508 + 3 = 511 bytes, as the reply announces, arriving in two data frames.
  const Bytes first = pattern(508, 1), second = pattern(3, 9);
  ScriptedCdcChannel channel;
  channel.replies = {transfer_reply("/d", 0, 511, 0), data_frame(first), data_frame(second),
                     end_frame()};
  cdc_file_sys file_sys(&channel);
  const std::string target = fresh_path();
  EXPECT_NE(file_sys.download("/d", target), "");
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  const std::string got = read_file(target);
  EXPECT_EQ(Bytes(got.begin(), got.end()), expected);

  // The same store, asked to download into a folder that does not exist, answers with code 1001
  // instead of a reply text.
  EXPECT_EQ(file_sys.download("/d", folder_.path() + "/no/such/folder/f"),
            "{\"code\":1001,\"msg\":\"local file not exist!\"}\n");
}

}  // namespace
