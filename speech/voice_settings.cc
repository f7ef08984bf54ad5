/*
 * Reads appid from the [voice] section of a settings file. A missing or empty value keeps the
 * default; one that fails is_appid keeps it too and sets problems.
 */
#include "speech/voice_settings.h"

#include <algorithm>

#include "log/profile_reader.h"

namespace {

constexpr size_t kMaxAppidLength = 64;

bool is_appid(const std::string& text) {
  return !text.empty() && text.size() <= kMaxAppidLength &&
         std::none_of(text.begin(), text.end(), [](unsigned char c) {
           return c < 0x20 || c == 0x7f;
         });
}

}  // namespace

VoiceSettings read_voice_settings(const std::string& settings_file) {
  VoiceSettings settings;
  const std::string appid = ProfileSection::read(settings_file, "voice").get("appid");
  // Returning here leaves problems empty.
  if (appid.empty()) return settings;
  if (is_appid(appid)) settings.appid = appid;
  else settings.problems = "[voice] appid does not read; the default stays";
  return settings;
}
