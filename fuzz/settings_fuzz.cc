// The user's settings.ini: the input is the file, read for every section
// the service reads it for (the microphone, the voice engine, the
// transcription hosts, ports, schemes and names).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "log/profile_reader.h"
#include "speech/transcription_settings.h"
#include "speech/voice_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/zelpra-fuzz-settings-XXXXXX";
    close(mkstemp(name));
    return std::string(name);
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ProfileSection::read(path, "audio").get("capture_device");
  read_voice_settings(path);
  read_transcription_settings(path);
  return 0;
}
