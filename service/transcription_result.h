#pragma once
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The largest datagram the loopback link carries (IPv4: 65,535 bytes less
// the IP and UDP headers).
constexpr size_t kMaxClientDatagramBytes = 65507;

// The "data" of an "rtasr_result" carrying the server's `result` at
// `time`, with the result cut to what fits when the whole message would
// not go in one datagram of `max_bytes`: a result that is a JSON object
// with a "text" string stays that object, its text shortened; any other
// is cut short. Cuts fall between characters, so the result stays valid
// UTF-8 and its JSON text valid. `cut` tells whether it was. Pure; safe
// from any thread.
Json::Value rtasr_result_data(const std::string& result, int64_t time, bool* cut,
                              size_t max_bytes = kMaxClientDatagramBytes);
