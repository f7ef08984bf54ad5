/*
 * Reads the [transcription] section of a settings file into TranscriptionSettings, starting from
 * the struct's defaults. read_transcription_settings makes one SettingsReader that holds the
 * parsed section and a pointer to the result. endpoint then fills the auth and server endpoints,
 * and word fills app_id and lang. A missing or empty key keeps its default. A value that fails its
 * check also keeps the default and adds one line to problems through refuse.
 */
#include "speech/transcription_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "log/profile_reader.h"

namespace {

constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxWordLength = 64;  // app_id and lang

// Letters, digits, dots and hyphens (a name or an IPv4 address), or the
// hexadecimal digits and colons of an IPv6 address.
bool is_host_name(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':';
  });
}

bool read_port(const std::string& text, uint16_t* port) {
  // More than five characters cannot be a port. The digit-only check keeps signs, spaces and
  // trailing text away from strtol, so "8080" gives 8080, while "+80", "0" and "99999" are
  // refused.
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

class SettingsReader {
 public:
  SettingsReader(const std::string& file, TranscriptionSettings* settings)
      : section_(ProfileSection::read(file, "transcription")), settings_(settings) {}

  void endpoint(const std::string& prefix, const char* plain, const char* secure,
                ServerEndpoint* endpoint) {
    const std::string host = section_.get(prefix + "_host");
    if (!host.empty()) {
      if (is_host_name(host)) endpoint->host = host;
      else refuse(prefix + "_host");
    }
    const std::string port = section_.get(prefix + "_port");
    // read_port writes the port only on success, so a refused value leaves the default port in
    // place.
    if (!port.empty() && !read_port(port, &endpoint->port)) refuse(prefix + "_port");
    std::string scheme = section_.get(prefix + "_scheme");
    // Lowercasing first makes the scheme match case-insensitively: "HTTPS" counts as secure for
    // auth.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // For auth the pair is "http"/"https", for server "ws"/"wss"; any other non-empty scheme is
    // refused and secure keeps its default.
    if (scheme == plain) endpoint->secure = false;
    else if (scheme == secure) endpoint->secure = true;
    else if (!scheme.empty()) refuse(prefix + "_scheme");
  }

  // A value that goes into a request path (escaped there): any bytes but
  // control characters, of a sensible length.
  void word(const std::string& key, std::string* value) {
    const std::string text = section_.get(key);
    if (text.empty()) return;
    const bool printable = std::none_of(text.begin(), text.end(),
                                        [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    // A value with a control byte or longer than 64 bytes is refused whole, never trimmed.
    if (printable && text.size() <= kMaxWordLength) *value = text;
    else refuse(key);
  }

 private:
  void refuse(const std::string& key) {
    settings_->problems.push_back("[transcription] " + key + " does not read; the default stays");
  }

  ProfileSection section_;
  TranscriptionSettings* settings_;
};

}  // namespace

TranscriptionSettings read_transcription_settings(const std::string& settings_file) {
  TranscriptionSettings settings;
  SettingsReader reader(settings_file, &settings);
  reader.endpoint("auth", "http", "https", &settings.auth);
  reader.endpoint("server", "ws", "wss", &settings.server);
  reader.word("app_id", &settings.app_id);
  reader.word("lang", &settings.lang);
  return settings;
}
