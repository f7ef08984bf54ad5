// The service's file store against the simulated pen's: every operation
// end to end over the pseudo-terminal, checked on the store folder itself.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "device/cdc_channel.h"
#include "device/cdc_file_sys_impl.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/pensim_ports.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Byte i is seed + 13·i, plus one for every 509 bytes passed, cut to eight bits by the char cast,
// so the pattern does not just repeat every 256 bytes and a chunk at the wrong offset shows.
std::string bytes_of(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 509);
  return bytes;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Checks that the reply parses and that its outer "code" is 200, the success wrapper; the device's
// own result is the "code" inside "data". A failure is only recorded, and the value is still
// returned so the caller's checks run.
Json::Value parsed(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  EXPECT_EQ(value["code"].asInt(), 200) << text;
  return value;
}

// The device's own code inside a success text.
int device_code(const std::string& text) { return parsed(text)["data"]["code"].asInt(); }

class PensimFileSys : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(store_);
    pen_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin_path("pensim"), "--socket", socket_, "--store", store_},
        std::vector<std::string>{});
    // Waiting for "listening" on pensim's error output keeps the first request off a socket that
    // is not yet served.
    ASSERT_TRUE(pen_->wait_for_error_output("listening", 5s)) << pen_->err();
  }

  // Order matters: store_ and socket_ are built from folder_, env_ from socket_, channel_ from
  // env_ and file_sys_ from channel_; members are destroyed in reverse, so folder_ outlives pen_.
  // env_ is built with the fixture, before SetUp starts pensim.
  TempFolder folder_;
  const std::string store_ = folder_.path() + "/store";
  const std::string socket_ = folder_.path() + "/pen.sock";
  std::unique_ptr<ChildProcess> pen_;
  const std::unique_ptr<platform::Env> env_ =
      platform::create_pensim_env(platform::default_env(), socket_);
  cdc_api channel_{*env_};
  cdc_file_sys file_sys_{&channel_};
};

TEST_F(PensimFileSys, AListingOfTwentyFiveEntriesReportsThemAll) {
  fs::create_directory(store_ + "/many");
  for (int i = 0; i < 25; ++i) write_file(store_ + "/many/f" + std::to_string(100 + i), "x");
  // All 25 one-byte files, f100 to f124, in name order, each with attribute 0x20, which the store
  // test shows marks a plain file.
  const Json::Value data = parsed(file_sys_.list_folder("/many"))["data"];
  EXPECT_EQ(data["code"].asInt(), 0);
  EXPECT_EQ(data["count"].asInt(), 25);
  ASSERT_EQ(data["list"].size(), 25u);
  for (Json::ArrayIndex i = 0; i < 25; ++i) {
    EXPECT_EQ(data["list"][i]["filename"].asString(), "f" + std::to_string(100 + i));
    EXPECT_EQ(data["list"][i]["size"].asInt(), 1);
    EXPECT_EQ(data["list"][i]["attrib"].asInt(), 0x20);
  }
}

TEST_F(PensimFileSys, TheFirmwareSequencePreparesOtaUploadsAndReadsBack) {
  fs::create_directories(store_ + "/ota/old");
  write_file(store_ + "/ota/old/stale.bin", "old");
  // pensim logs path_command_5 as store operation 5, removal in the store test, and path_command_4
  // as operation 4, making a folder; the log check pins remove before make.
  EXPECT_EQ(device_code(file_sys_.path_command_5("/ota")), 0);
  EXPECT_FALSE(fs::exists(store_ + "/ota")) << "removed with what it held";
  EXPECT_EQ(device_code(file_sys_.path_command_4("/ota")), 0);
  EXPECT_TRUE(fs::is_directory(store_ + "/ota"));
  EXPECT_TRUE(pen_->wait_for_output("store 5 /ota\nstore 4 /ota\n", 5s)) << pen_->out();

  // 508 * 6 + 77 = 3125 bytes: six full 508-byte frames and a short one of 77. upload prints the
  // size on standard output.
  const std::string image = bytes_of(508 * 6 + 77, 5), local = folder_.path() + "/fw.bin";
  write_file(local, image);
  testing::internal::CaptureStdout();
  const Json::Value uploaded = parsed(file_sys_.upload("/ota/fw.bin", local))["data"];
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "size=3125\n");
  EXPECT_EQ(uploaded["code"].asInt(), 0);
  EXPECT_EQ(uploaded["size"].asInt(), 3125);
  EXPECT_EQ(read_file(store_ + "/ota/fw.bin"), image);

  const std::string paced = bytes_of(2000, 9);
  write_file(local + ".paced", paced);
  EXPECT_EQ(device_code(file_sys_.upload_paced("/ota/paced.bin", local + ".paced", 3, 1)), 0);
  EXPECT_EQ(read_file(store_ + "/ota/paced.bin"), paced);

  const std::string copy = folder_.path() + "/copy.bin";
  EXPECT_EQ(device_code(file_sys_.download("/ota/fw.bin", copy)), 0);
  EXPECT_EQ(read_file(copy), image) << "byte for byte";

  const Json::Value info = parsed(file_sys_.file_info("/ota/fw.bin"))["data"];
  EXPECT_EQ(info["exist"].asInt(), 1);
  EXPECT_EQ(info["attrib"].asInt(), 0x20);
  EXPECT_EQ(info["filename"].asString(), "fw.bin");
  EXPECT_EQ(info["size"].asInt(), 3125);
}

TEST_F(PensimFileSys, ChunksRenameAndTextReachTheStore) {
  const std::string chunk = bytes_of(1000, 2);
  EXPECT_EQ(file_sys_.write_chunk(reinterpret_cast<const uint8_t*>(chunk.data()), 0, 1000,
                                  "/chunk.bin", 1),
            0);
  EXPECT_EQ(read_file(store_ + "/chunk.bin"), chunk);

  std::string part(600, '\0');
  // read_chunk returns how many bytes it read: 600 from offset 300 of the 1000.
  EXPECT_EQ(file_sys_.read_chunk(reinterpret_cast<uint8_t*>(&part[0]), 300, 600, "/chunk.bin"),
            600);
  EXPECT_EQ(part, chunk.substr(300, 600));

  EXPECT_EQ(device_code(file_sys_.path_pair_command("/chunk.bin", "/moved.bin")), 0);
  EXPECT_EQ(read_file(store_ + "/moved.bin"), chunk);
  EXPECT_FALSE(fs::exists(store_ + "/chunk.bin"));
  // The second rename finds no source; its nonzero device code comes inside an outer code of 200,
  // which parsed checks.
  EXPECT_NE(device_code(file_sys_.path_pair_command("/chunk.bin", "/again.bin")), 0)
      << "the device's refusal is carried, not hidden";

  // 18 bytes of lines and 700 t's make 718 bytes, more than one 508-byte frame, so read_text has
  // to join frames.
  const std::string text = "line one\nline two\n" + std::string(700, 't');
  write_file(store_ + "/notes.txt", text);
  EXPECT_EQ(file_sys_.read_text("/notes.txt"), text);
  EXPECT_TRUE(file_sys_.is_available());
}

TEST_F(PensimFileSys, UploadsFromTwoThreadsTakeTurnsOnThePort) {
  // Interleaved frames would corrupt both files or stall the device.
  const std::string first = bytes_of(508 * 20 + 3, 1), second = bytes_of(508 * 17 + 9, 2);
  // 10163 bytes (21 frames) and 8645 bytes (18 frames), so the two uploads overlap for many
  // frames.
  write_file(folder_.path() + "/1.bin", first);
  write_file(folder_.path() + "/2.bin", second);
  // Each thread fills only its own slot, read after join; the captured size lines are dropped
  // because their order depends on which thread takes the port first.
  std::string results[2];
  testing::internal::CaptureStdout();
  std::thread other([&] { results[1] = file_sys_.upload("/2.bin", folder_.path() + "/2.bin"); });
  results[0] = file_sys_.upload("/1.bin", folder_.path() + "/1.bin");
  other.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(device_code(results[0]), 0);
  EXPECT_EQ(device_code(results[1]), 0);
  EXPECT_EQ(read_file(store_ + "/1.bin"), first);
  EXPECT_EQ(read_file(store_ + "/2.bin"), second);
}

TEST_F(PensimFileSys, AfterUnplugEveryOperationFailsWithoutTheDongle) {
  ASSERT_TRUE(file_sys_.is_available());
  // The unplug takes effect once pensim reads the line; the wait is bounded and its result is not
  // checked.
  pen_->send_input("unplug\n");
  wait_for_pensim_port(socket_, false);
  channel_.close_port();  // as the device-change handling does

  const std::string local = folder_.path() + "/f.bin";
  write_file(local, "data");
  // With the port closed and not found, every JSON operation gives this same 2001 text, read_text
  // an empty string and is_available false.
  const std::string open_failure = "{\"code\":2001,\"msg\":\"cdc open failure!\"}\n";
  testing::internal::CaptureStdout();
  EXPECT_EQ(file_sys_.list_folder("/"), open_failure);
  EXPECT_EQ(file_sys_.upload("/f.bin", local), open_failure);
  EXPECT_EQ(file_sys_.download("/f.bin", local + ".copy"), open_failure);
  EXPECT_EQ(file_sys_.file_info("/f.bin"), open_failure);
  EXPECT_EQ(file_sys_.path_command_5("/ota"), open_failure);
  EXPECT_EQ(file_sys_.read_text("/f.bin"), "");
  EXPECT_FALSE(file_sys_.is_available());
  testing::internal::GetCapturedStdout();

  pen_->send_input("plug\n");
  wait_for_pensim_port(socket_, true);
  // No open_port call here: the folder operation itself must open the new port.
  EXPECT_EQ(device_code(file_sys_.path_command_4("/back")), 0) << "the new port is opened";
}

}  // namespace

TEST_F(PensimFileSys, AStoreThatStreamsWithoutEndHoldsNoOperationForEver) {
  write_file(store_ + "/a.bin", "abc");
  // With store flood on, pensim sends listing entries without end and more read data than it
  // announced; both calls must still return.
  pen_->send_input("store-flood on\n");
  ASSERT_TRUE(pen_->wait_for_output("store flood on", 5s)) << pen_->out();
  // Endless entries: more than a listing may hold.
  EXPECT_EQ(file_sys_.list_folder("/"), "{\"code\":2003,\"msg\":\"cdc answer out of bounds!\"}\n");
  // Endless data: more than the read announced.
  EXPECT_EQ(file_sys_.read_text("/a.bin"), "");
  // Both requests reached pensim: the listing of / and a read of /a.bin from 0 with size -1, the
  // whole file.
  EXPECT_TRUE(pen_->wait_for_output("store 1 /\nstore 2 /a.bin 0 -1\n", 5s)) << pen_->out();
}
