#pragma once
#include <cstddef>
#include <cstdint>

// How much a device's answer to a file-store request may bring and how long
// it may take; past either the operation fails. The defaults suit the
// dongle's serial line (115200 baud, about 11.5 KB a second); tests shorten
// the times.
struct CdcAnswerLimits {
  // The wait for a reply and for the answer's first frames: as long as ten
  // reads that time out.
  uint32_t reply_ms = 10000;
  // What each frame the answer is expected to bring adds to that wait: a
  // 512-byte frame at half the line's speed.
  uint32_t frame_ms = 89;
  // The most a read to the end of a file may announce (the pen's store
  // takes files of up to 16 MiB).
  int32_t max_file_bytes = 16 << 20;
  // The most entries a listing may bring.
  size_t max_listing_entries = 1024;
};
