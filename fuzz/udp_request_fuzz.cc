// One datagram from the client: the request parser, then the path decoding
// of what a request's data carries as a path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clientlink/path_decoding.h"
#include "clientlink/request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  UDPEventArgs request;
  std::string bad_member;
  parse_request(bytes, size, &request, &bad_member);
  const std::string decoded = decode_client_path(std::string(bytes, size));
  is_usable_client_path(decoded);
  return 0;
}
