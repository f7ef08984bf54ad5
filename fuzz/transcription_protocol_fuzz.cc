// What a transcription server or the auth-string service sends: the auth
// reply (read and shown), and a result as it is passed on to the client
// (made valid UTF-8, then cut to fit a datagram whose size the input
// chooses). Whatever comes, the result stays valid JSON text that fits.
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "clientlink/client_sender.h"
#include "clientlink/message_names.h"
#include "service/transcription_result.h"
#include "speech/transcription_protocol.h"
#include "util/compact_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  parse_auth_reply(text);
  shown_auth_reply(text);

  const std::string result = with_replacement_characters(text);
  if (with_replacement_characters(result) != result) std::abort();  // not valid UTF-8
  const size_t max_bytes = 100 + (size > 0 ? data[0] * 16u : 0u);
  bool cut = false;
  const Json::Value reply = rtasr_result_data(result, 12345, &cut, max_bytes);
  const std::string datagram =
      compact_json_line(client_message(kOutgoingNames[kOutRtasrResult], reply));
  if (datagram.size() > max_bytes) std::abort();
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value back;
  if (!reader->parse(datagram.data(), datagram.data() + datagram.size(), &back, nullptr)) {
    std::abort();
  }
  if (!cut && back["data"]["result"].asString() != result) std::abort();
  return 0;
}
