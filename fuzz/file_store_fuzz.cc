// The file-store client fed arbitrary serial frames: the first byte picks
// the operation, the rest of the input is what the dongle answers, cut
// into reads of at most 512 bytes (each read takes the next piece, its
// length from a length byte in front).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/cdc_file_sys_impl.h"
#include "tests/device/scripted_cdc_channel.h"

namespace {

void no_pause(int) {}

void run_operation(uint8_t choice, ITovinCDCFileSys& file_sys) {
  static const std::string local = "/tmp/zelpra-fuzz-file-store";
  std::vector<uint8_t> buffer(4096);
  switch (choice % 8) {
    case 0: file_sys.list_folder("/ota"); break;
    case 1: file_sys.read_chunk(buffer.data(), 0, static_cast<int32_t>(buffer.size()), "/a"); break;
    case 2: file_sys.read_text("/a"); break;
    case 3: file_sys.file_info("/a"); break;
    case 4: file_sys.path_command_5("/ota"); break;
    case 5: file_sys.path_pair_command("/a", "/b"); break;
    case 6: file_sys.write_chunk(buffer.data(), 0, 1000, "/a", 1); break;
    case 7: file_sys.download("/a", local); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ScriptedCdcChannel channel;
  channel.ms_per_read = 5;
  for (size_t at = 1; at < size;) {
    // A length byte in front of each read: 0 is an empty read (a time-out),
    // 255 a whole frame.
    const size_t wanted = data[at] == 255 ? 512 : data[at];
    ++at;
    const size_t n = size - at < wanted ? size - at : wanted;
    channel.replies.emplace_back(data + at, data + at + n);
    at += n;
  }
  cdc_file_sys file_sys(&channel, no_pause);
  run_operation(data[0], file_sys);
  return 0;
}
