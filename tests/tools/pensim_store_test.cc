// The simulated dongle's serial port and file store, driven the way the
// service drives the real one: the port found through the serial-port list,
// opened with termios in raw mode, 512-byte frames written and read.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/sim/pensim_link.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Frame fields by offset, written here from the frame layout rather than
// taken from pensim's own code, so a layout fault on either side shows.
int32_t i32_at(const Bytes& f, size_t at) {
  // Little-endian, lowest byte first. The top byte goes through uint32_t so the shift by 24 cannot
  // overflow int; four 0xFF bytes give -1, as a start of -1 comes back.
  return static_cast<int32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t{f[at + 3]} << 24);
}
// The text up to the first zero byte in the field, or the whole field when it has none.
std::string text_at(const Bytes& f, size_t at, size_t field) {
  const auto begin = f.begin() + static_cast<long>(at);
  return std::string(begin, std::find(begin, begin + static_cast<long>(field), 0));
}
void put_i32(Bytes* f, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Request layout: type 0x11, sequence 7, operation at byte 2, the path in 64 bytes from offset 3
// (cut at 64), start at 67, size at 71 and flag at 75, numbers in four little-endian bytes.
// Operations as these tests use them: 1 list, 2 read, 3 write, 4 make folder, 5 remove, 6
// information, 7 rename.
Bytes request(uint8_t op, const std::string& path, int32_t start = 0, int32_t size = 0,
              uint8_t flag = 0) {
  Bytes f(512, 0);
  f[0] = 0x11;
  f[1] = 7;
  f[2] = op;
  std::memcpy(&f[3], path.data(), std::min<size_t>(path.size(), 64));
  put_i32(&f, 67, start);
  put_i32(&f, 71, size);
  f[75] = flag;
  return f;
}
// A rename carries its second path in the 64 bytes from 67, over start, size and flag, so that
// region is cleared first.
Bytes rename_request(const std::string& from, const std::string& to) {
  Bytes f = request(7, from);
  std::fill(f.begin() + 67, f.begin() + 131, 0);
  std::memcpy(&f[67], to.data(), std::min<size_t>(to.size(), 64));
  return f;
}
// Data frame: type 0x12, payload length little-endian in bytes 2 and 3, payload from byte 4, so
// one frame holds at most 508 bytes.
Bytes data_frame(const Bytes& data) {
  Bytes f(512, 0);
  f[0] = 0x12;
  f[2] = static_cast<uint8_t>(data.size());
  f[3] = static_cast<uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), f.begin() + 4);
  return f;
}
Bytes end_frame() {
  Bytes f(512, 0);
  f[0] = 0x13;
  return f;
}
Bytes payload(const Bytes& data_frame) {
  const size_t n = data_frame[2] | data_frame[3] << 8;
  return Bytes(data_frame.begin() + 4, data_frame.begin() + 4 + static_cast<long>(n));
}

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // Byte i is seed + 31·i plus one every 256 bytes, kept to eight bits, so neighbouring offsets
  // differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + i / 256);
  return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<long>(bytes.size()));
}
Bytes file_bytes(const std::string& path) {
  const std::string text = read_file(path);
  return Bytes(text.begin(), text.end());
}

// Every file and folder under `root` with its content, to show that nothing
// changed.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    all[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<folder>";
  }
  return all;
}

// Opens a serial port as the service's serial layer does.
int open_raw(const std::string& path) {
  // O_NOCTTY keeps the port from becoming a controlling terminal. cfmakeraw turns off echo, line
  // editing and XON/XOFF flow control; otherwise the tty would consume frame bytes 0x11 and 0x13,
  // which are the XON and XOFF characters.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (fd < 0 || tcgetattr(fd, &settings) != 0) return -1;
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  return tcsetattr(fd, TCSANOW, &settings) == 0 ? fd : -1;
}

// pensim with its store in a temporary folder beside a folder "outside" it,
// and this test as the service on the serial port.
class PensimStore : public ::testing::Test {
 protected:
  // The folder beside the store holds a file that the escape test must never reach. pensim must
  // list exactly one serial port, opened as the service would open it.
  void SetUp() override {
    fs::create_directory(store_);
    fs::create_directory(outside_);
    write_file(outside_ + "/secret", pattern(10, 1));
    pen_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin_path("pensim"), "--socket", socket_, "--store", store_},
        std::vector<std::string>{});
    ASSERT_TRUE(pen_->wait_for_error_output("listening", 5s)) << pen_->err();
    const auto ports = pensim_link::serial_ports(socket_);
    ASSERT_EQ(ports.size(), 1u);
    fd_ = open_raw(ports[0].path);
    ASSERT_GE(fd_, 0) << ports[0].path;
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  void send(const Bytes& frame) {
    ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
  // The next frame from the device; empty when none comes (a bound against
  // hanging, not a timing check).
  Bytes next_frame() {
    // Frames can arrive in pieces, so reading goes on until 512 bytes are in; each wait is bounded
    // at five seconds, and a timeout or end of input gives an empty frame.
    Bytes frame(512);
    size_t got = 0;
    while (got < frame.size()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return {};
      const ssize_t n = read(fd_, frame.data() + got, frame.size() - got);
      if (n <= 0) return {};
      got += static_cast<size_t>(n);
    }
    return frame;
  }
  // The reply frame, then (for a list or a read) the frames up to and
  // including the end frame.
  std::vector<Bytes> transfer() {
    // Stops at an end frame (0x13) or an empty frame. Only list and read send an end frame; for
    // other requests this would wait out the five seconds and end on an empty frame.
    std::vector<Bytes> frames{next_frame()};
    while (!frames.back().empty() && frames.back()[0] != 0x13) frames.push_back(next_frame());
    return frames;
  }
  Bytes reply(const Bytes& request) {
    send(request);
    return next_frame();
  }
  // Sends a write request and its data in frames of at most 508 bytes;
  // returns the reply.
  Bytes write_through(const std::string& path, int32_t start, const Bytes& data, uint8_t flag,
                      int32_t announced) {
    // The announced size is passed apart from the data so that mismatches can be sent; 1000 bytes
    // go as 508 + 492, then the end frame.
    send(request(3, path, start, announced, flag));
    for (size_t at = 0; at < data.size(); at += 508) {
      send(data_frame(Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + 508))));
    }
    send(end_frame());
    return next_frame();
  }

  TempFolder folder_;
  const std::string store_ = folder_.path() + "/store";
  const std::string outside_ = folder_.path() + "/outside";
  const std::string socket_ = folder_.path() + "/pen.sock";
  std::unique_ptr<ChildProcess> pen_;
  int fd_ = -1;
};

}  // namespace

TEST_F(PensimStore, ListingOfTwentyFiveEntriesComesInNameOrderThenAnEndFrame) {
  fs::create_directory(store_ + "/many");
  for (int i = 0; i < 25; ++i) {
    const std::string name = store_ + "/many/e" + std::to_string(100 + i);
    if (i % 5 == 0) {
      fs::create_directory(name);
    } else {
      write_file(name, pattern(static_cast<size_t>(i * 11), 0));
    }
  }
  send(request(1, "/many"));
  const std::vector<Bytes> frames = transfer();
  // 27 frames: the reply, one data frame per entry, and the end frame.
  ASSERT_EQ(frames.size(), 27u);
  EXPECT_EQ(frames[0][0], 0x11);
  EXPECT_EQ(text_at(frames[0], 3, 64), "/many");
  EXPECT_EQ(frames[0][67], 0);
  for (int i = 0; i < 25; ++i) {
    const Bytes& f = frames[1 + i];
    ASSERT_EQ(f[0], 0x12) << i;
    // Entry layout: attribute at byte 5 (0x10 for every fifth name, the folders, 0x20 for files),
    // the name in 24 bytes from 6, the size at 30, which is 0 for folders.
    EXPECT_EQ(f[4], 1) << i;
    EXPECT_EQ(f[5], i % 5 == 0 ? 0x10 : 0x20) << i;
    EXPECT_EQ(text_at(f, 6, 24), "e" + std::to_string(100 + i));
    EXPECT_EQ(i32_at(f, 30), i % 5 == 0 ? 0 : i * 11) << i;
  }
  EXPECT_EQ(frames[26][0], 0x13);
  for (size_t i = 1; i < frames.size(); ++i) {
    // Byte 1 steps by one from frame to frame, the reply included, wrapping at 256 through the
    // uint8_t cast.
    EXPECT_EQ(frames[i][1], static_cast<uint8_t>(frames[i - 1][1] + 1)) << "the device numbers its frames";
  }
  EXPECT_TRUE(pen_->wait_for_output("store 1 /many\n", 5s)) << pen_->out();

  // A missing folder or a file: a failure code, no entries, still an end frame.
  write_file(store_ + "/plain", pattern(3, 0));
  for (const char* path : {"/nowhere", "/plain"}) {
    send(request(1, path));
    const std::vector<Bytes> failed = transfer();
    // A failed listing shows a nonzero code at 67, with the end frame straight after.
    ASSERT_EQ(failed.size(), 2u) << path;
    EXPECT_NE(failed[0][67], 0) << path;
    EXPECT_EQ(failed[1][0], 0x13) << path;
  }
}

TEST_F(PensimStore, WrittenBytesReadBackWholeAndInChunksOfAtMost508) {
  fs::create_directory(store_ + "/ota");
  const Bytes data = pattern(1000, 9);
  // Start -1 with flag 1 creates the file whole; the reply echoes path, start and size, with code
  // 0 at 75.
  const Bytes written = write_through("/ota/a.bin", -1, data, 1, 1000);
  ASSERT_EQ(written.size(), 512u);
  EXPECT_EQ(written[0], 0x11);
  EXPECT_EQ(text_at(written, 3, 64), "/ota/a.bin");
  EXPECT_EQ(i32_at(written, 67), -1);
  EXPECT_EQ(i32_at(written, 71), 1000);
  EXPECT_EQ(written[75], 0);
  EXPECT_EQ(file_bytes(store_ + "/ota/a.bin"), data);
  EXPECT_TRUE(pen_->wait_for_output("store 3 /ota/a.bin -1 1000 1\n", 5s)) << pen_->out();

  struct Case {
    int32_t start, size;
    size_t from, count;
  } cases[] = {
      {0, -1, 0, 1000},    // the whole file: 508 + 492
      {300, 600, 300, 600},  // a chunk: 508 + 92
      {900, -1, 900, 100},   // the rest from a start
      {990, 50, 990, 10},    // a chunk that runs past the end is cut
      {1000, -1, 1000, 0},   // at the end: no data frame
  };
  // Size -1 reads from start to the end of the file; a size past the end is cut, so 990 with 50
  // gives 10, and start 1000 gives only the reply and the end frame.
  for (const Case& c : cases) {
    send(request(2, "/ota/a.bin", c.start, c.size));
    const std::vector<Bytes> frames = transfer();
    ASSERT_GE(frames.size(), 2u) << c.start;
    EXPECT_EQ(frames[0][75], 0) << c.start;
    EXPECT_EQ(i32_at(frames[0], 67), c.start);
    EXPECT_EQ(i32_at(frames[0], 71), static_cast<int32_t>(c.count)) << c.start;
    Bytes got;
    for (size_t i = 1; i + 1 < frames.size(); ++i) {
      ASSERT_EQ(frames[i][0], 0x12);
      const Bytes piece = payload(frames[i]);
      EXPECT_LE(piece.size(), 508u);
      // Every data frame but the last is full: 600 bytes come as 508 then 92.
      EXPECT_EQ(piece.size(), std::min<size_t>(508, c.count - got.size())) << "full frames first";
      got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(got, Bytes(data.begin() + c.from, data.begin() + c.from + c.count)) << c.start;
    EXPECT_EQ(frames.back()[0], 0x13);
  }
  EXPECT_TRUE(pen_->wait_for_output("store 2 /ota/a.bin 300 600\n", 5s)) << pen_->out();

  // Reads that cannot be served: a failure code, no data, an end frame.
  for (const Bytes& bad : {request(2, "/ota/missing.bin", 0, -1), request(2, "/ota/a.bin", 1001, -1),
                           request(2, "/ota/a.bin", -5, 10), request(2, "/ota", 0, -1)}) {
    // The four: a missing file, start 1001 past the 1000-byte end (1000 itself is accepted above),
    // a negative start and a folder; the size at 71 is 0.
    send(bad);
    const std::vector<Bytes> frames = transfer();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0][75], 0);
    EXPECT_EQ(i32_at(frames[0], 71), 0);
  }
}

TEST_F(PensimStore, WritesReplacePatchExtendOrFailAllOrNothing) {
  struct Case {
    const char* what;
    bool exists;
    int32_t start;
    uint8_t flag;
    Bytes data;
    int32_t announced;
    uint8_t code;  // 0 done, 1 missing, 3 failed
    Bytes after;   // empty: no file
  } cases[] = {
      {"replace", true, -1, 0, {7, 8}, 2, 0, {7, 8}},
      {"patch inside", true, 2, 0, {7, 8}, 2, 0, {1, 2, 7, 8, 5, 6}},
      {"extend with a gap", true, 8, 0, {9}, 1, 0, {1, 2, 3, 4, 5, 6, 0, 0, 9}},
      {"create", false, -1, 1, {4, 4}, 2, 0, {4, 4}},
      {"missing without create", false, -1, 0, {4}, 1, 1, {}},
      {"fewer bytes than announced", true, -1, 1, {7}, 3, 3, {1, 2, 3, 4, 5, 6}},
      {"more bytes than announced", true, 0, 1, {7, 7, 7}, 2, 3, {1, 2, 3, 4, 5, 6}},
  };
  // Each case starts from a file of bytes 1 to 6, or none. Start -1 replaces, a start inside
  // patches, a start past the end pads with zeros, so start 8 leaves zeros at 6 and 7. Data that
  // falls short of or overruns the announced size fails with code 3 and leaves the file as it was;
  // on success the reply's size is the announced one.
  for (const Case& c : cases) {
    const std::string local = store_ + "/f.bin";
    fs::remove(local);
    if (c.exists) write_file(local, {1, 2, 3, 4, 5, 6});
    const Bytes reply = write_through("/f.bin", c.start, c.data, c.flag, c.announced);
    ASSERT_EQ(reply.size(), 512u) << c.what;
    EXPECT_EQ(reply[75], c.code) << c.what;
    EXPECT_EQ(i32_at(reply, 71), c.code == 0 ? c.announced : 0) << c.what;
    EXPECT_EQ(file_exists(local), !c.after.empty()) << c.what;
    if (!c.after.empty()) {
      EXPECT_EQ(file_bytes(local), c.after) << c.what;
    }
  }
}

TEST_F(PensimStore, FileInformationOfFilesFoldersAndMissingPaths) {
  fs::create_directory(store_ + "/ota");
  write_file(store_ + "/ota/MS_2.0.0.bin", pattern(1234, 0));
  struct Case {
    const char* path;
    uint8_t exist, attribute;
    const char* name;
    int32_t size;
    bool ok;
  } cases[] = {
      {"/ota/MS_2.0.0.bin", 1, 0x20, "MS_2.0.0.bin", 1234, true},
      {"/ota", 1, 0x10, "ota", 0, true},
      {"/", 1, 0x10, "", 0, true},
      {"/ota/none.bin", 0, 0, "none.bin", 0, false},
      {"/none/none.bin", 0, 0, "none.bin", 0, false},
  };
  for (const Case& c : cases) {
    // Information reply: exist at 3, attribute at 4, the last path part in 24 bytes from 5, size
    // at 29, code at 33. A missing path still names its last part, the root names nothing, folders
    // report size 0.
    const Bytes r = reply(request(6, c.path));
    ASSERT_EQ(r.size(), 512u) << c.path;
    EXPECT_EQ(r[3], c.exist) << c.path;
    EXPECT_EQ(r[4], c.attribute) << c.path;
    EXPECT_EQ(text_at(r, 5, 24), c.name) << c.path;
    EXPECT_EQ(i32_at(r, 29), c.size) << c.path;
    EXPECT_EQ(r[33] == 0, c.ok) << c.path;
  }
}

TEST_F(PensimStore, FoldersAreMadeRemovedAndRenamed) {
  fs::create_directories(store_ + "/old/deep");
  write_file(store_ + "/old/deep/x.bin", pattern(5, 0));
  write_file(store_ + "/file", pattern(5, 0));
  struct Case {
    const char* what;
    Bytes request;
    size_t code_at;
    bool ok;
    const char* present;  // relative to the store; "" for none
    const char* absent;
  } cases[] = {
      {"make with parents", request(4, "/a/b"), 67, true, "a/b", ""},
      {"make an existing folder", request(4, "/a"), 67, true, "a/b", ""},
      {"make over a file", request(4, "/file"), 67, false, "file", ""},
      {"rename a tree", rename_request("/old", "/new"), 3, true, "new/deep/x.bin", "old"},
      {"rename onto an existing entry", rename_request("/new", "/a"), 3, false, "new/deep", "a/deep"},
      {"rename a missing entry", rename_request("/old", "/other"), 3, false, "new", "other"},
      {"remove a tree", request(5, "/new"), 67, true, "a", "new"},
      {"remove a file", request(5, "/file"), 67, true, "a", "file"},
      {"remove a missing entry", request(5, "/file"), 67, true, "a", "file"},
      {"remove the root", request(5, "/"), 67, false, "a/b", ""},
  };
  // The cases run in order on one store and build on each other: /a/b exists for the second make,
  // /old is gone before the third rename, and /file, once removed, is removed again, which still
  // succeeds. A rename reports its code at 3, the other operations at 67.
  for (const Case& c : cases) {
    const Bytes r = reply(c.request);
    ASSERT_EQ(r.size(), 512u) << c.what;
    EXPECT_EQ(r[c.code_at] == 0, c.ok) << c.what;
    EXPECT_TRUE(!*c.present || fs::exists(store_ + "/" + c.present)) << c.what;
    EXPECT_TRUE(!*c.absent || !fs::exists(store_ + "/" + c.absent)) << c.what;
  }
  // The refused rename onto /a is logged too, straight after the first.
  EXPECT_TRUE(pen_->wait_for_output("store 7 /old /new\nstore 7 /new /a\n", 5s)) << pen_->out();
  EXPECT_NE(pen_->out().find("store 4 /a/b\n"), std::string::npos);
}

TEST_F(PensimStore, PathsLeavingTheStoreAreRefusedAndTouchNothingOutside) {
  fs::create_directory(store_ + "/ota");
  write_file(store_ + "/ota/in.bin", pattern(4, 0));
  // /link points at the outside folder and /ota/alias at its secret file, so escapes through
  // symbolic links are tried beside escapes by "..".
  fs::create_directory_symlink("../outside", store_ + "/link");
  fs::create_symlink("../outside/secret", store_ + "/ota/alias");
  const auto outside_before = snapshot(outside_);
  struct Case {
    const char* what;
    Bytes request;
    size_t code_at;
  } cases[] = {
      {"info up and out", request(6, "/../outside/secret"), 33},
      {"info without a slash", request(6, "../outside/secret"), 33},
      {"list through a folder link", request(1, "/link"), 67},
      {"read through a file link", request(2, "/ota/alias", 0, -1), 75},
      {"read back out", request(2, "/ota/../../outside/secret", 0, -1), 75},
      {"make a folder out", request(4, "/../outside/new"), 67},
      {"remove out", request(5, "/../outside"), 67},
      {"remove through a link", request(5, "/link/secret"), 67},
      {"rename into the outside", rename_request("/ota/in.bin", "/../outside/in.bin"), 3},
      {"rename the outside in", rename_request("/link/secret", "/stolen"), 3},
  };
  for (const Case& c : cases) {
    send(c.request);
    // Byte 2 is the operation: a list (1) or read (2) is followed by an end frame, other
    // operations send only the reply. Every refusal is code 2 at that operation's code offset.
    const std::vector<Bytes> frames = c.request[2] <= 2 ? transfer() : std::vector<Bytes>{next_frame()};
    ASSERT_EQ(frames[0].size(), 512u) << c.what;
    EXPECT_EQ(frames[0][c.code_at], 2) << c.what;
    EXPECT_EQ(frames.size(), c.request[2] <= 2 ? 2u : 1u) << c.what << ": no entries or data";
  }
  // Writes out by "..", through the folder link and onto the file link are refused with code 2 as
  // well.
  for (const char* path : {"/../outside/secret", "/link/new.bin", "/ota/alias"}) {
    const Bytes r = write_through(path, -1, {6, 6, 6}, 1, 3);
    EXPECT_EQ(r.at(75), 2) << path;
  }
  // Nothing outside changed: no file added and the secret's bytes the same.
  EXPECT_EQ(snapshot(outside_), outside_before);
  EXPECT_TRUE(file_exists(store_ + "/ota/in.bin"));
  EXPECT_FALSE(file_exists(store_ + "/stolen"));
}

TEST_F(PensimStore, FramesNotUnderstoodAreIgnoredAndTheNextRequestIsAnswered) {
  Bytes unknown_type(512, 0);
  unknown_type[0] = 0x55;
  Bytes unknown_op = request(9, "/");
  // An unknown type, an unknown operation 9, an end frame and a data frame with no write open are
  // all dropped without an answer, so the first frame back answers the information request on /, a
  // folder.
  send(unknown_type);
  send(unknown_op);
  send(end_frame());
  send(data_frame({1, 2, 3}));
  const Bytes r = reply(request(6, "/"));
  ASSERT_EQ(r.size(), 512u);
  EXPECT_EQ(r[4], 0x10) << "the first frame to come back answers the information request";
  EXPECT_TRUE(pen_->wait_for_error_output("operation 9", 5s)) << pen_->err();
  EXPECT_NE(pen_->err().find("type 0x55"), std::string::npos) << pen_->err();
}

TEST(PensimSerialPort, GoesWithUnplugAndComesBackWithPlug) {
  TempFolder folder;
  const std::string socket = folder.path() + "/pen.sock";
  // Started with --unplugged, pensim lists no serial port until it reads "plug".
  ChildProcess pen({bin_path("pensim"), "--socket", socket, "--unplugged"}, {});
  ASSERT_TRUE(pen.wait_for_error_output("listening", 5s)) << pen.err();
  EXPECT_TRUE(pensim_link::serial_ports(socket).empty());

  // The list changes once the control line has been read; wait for it
  // (bounded), without measuring how long it takes.
  auto ports_after = [&](const std::string& line) {
    pen.send_input(line + "\n");
    // Only "plug" should leave a port listed; after 500 tries 10 ms apart an empty list comes
    // back, which fails the plug checks.
    const bool want = line == "plug";
    for (int i = 0; i < 500; ++i) {
      auto ports = pensim_link::serial_ports(socket);
      if (ports.empty() != want) return ports;
      std::this_thread::sleep_for(10ms);
    }
    return std::vector<pensim_link::SerialPortEntry>{};
  };
  const auto plugged = ports_after("plug");
  ASSERT_EQ(plugged.size(), 1u);
  const pensim_link::SerialPortEntry& port = plugged[0];
  // The hardware id carries the vendor and product ids, and the friendly name includes the device
  // path.
  EXPECT_NE(port.hardware_id.find("VID_28E9"), std::string::npos) << port.hardware_id;
  EXPECT_NE(port.hardware_id.find("PID_038C"), std::string::npos) << port.hardware_id;
  EXPECT_NE(port.friendly_name.find(port.path), std::string::npos) << port.friendly_name;

  const int fd = open_raw(port.path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ports_after("unplug").empty());
  // The open port is hung up: reading ends, writing fails.
  uint8_t byte;
  EXPECT_LE(read(fd, &byte, 1), 0);
  const Bytes info = request(6, "/");
  EXPECT_LT(write(fd, info.data(), info.size()), 0);
  close(fd);

  const auto again = ports_after("plug");
  ASSERT_EQ(again.size(), 1u);
  // The new port is opened afresh; one pollfd serves every wait, and reading stops at 512 bytes, a
  // five-second timeout or end of input.
  const int fresh = open_raw(again[0].path);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(write(fresh, info.data(), info.size()), 512);
  Bytes reply(512);
  size_t got = 0;
  for (pollfd p{fresh, POLLIN, 0}; got < reply.size() && poll(&p, 1, 5000) > 0;) {
    const ssize_t n = read(fresh, reply.data() + got, reply.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fresh);
  ASSERT_EQ(got, 512u);
  EXPECT_EQ(reply[4], 0x10) << "the new port answers from the store";
}
