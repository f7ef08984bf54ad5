#pragma once
#include <cstdint>

// The 168-byte header of a firmware package (little-endian); the same layout
// holds the component names the device reports.
#pragma pack(push, 1)
struct OTA_HEADER {
  char version[32];
  uint32_t ms_size;
  uint32_t mb_size;
  uint32_t ss_size;
  uint32_t sb_size;
  char MSNAME[30];
  char MBNAME[30];
  char SSNAME[30];
  char SBNAME[30];
};
#pragma pack(pop)
static_assert(sizeof(OTA_HEADER) == 168, "OTA_HEADER is 168 bytes on the wire");
