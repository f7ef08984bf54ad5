/*
 * Holds the name tables of both message vocabularies and maps an incoming name to its request
 * kind.
 */
#include "clientlink/message_names.h"

// The order must match RequestKind, because a kind is its index in this table.
const char* const kRequestNames[kRequestCount] = {
    "start_recorder", "stop_recorder", "pause_recorder", "resume_recorder",
    "start_orna",     "stop_orna",     "dev_status",     "keepalive",
    "rec_time",       "app_exit",      "ota_start",      "ota_version_check",
    "storage_check",  "laser_switch",  "cdrom_switch",
};

// The order must match OutgoingName; send_reply looks names up by that enum.
const char* const kOutgoingNames[kOutgoingCount] = {
    "start_recorder",       "stop_recorder",      "pause_recorder",
    "resume_recorder",      "keepalive",          "vad_capture",
    "start_orna",           "stop_orna",          "orna_result",
    "rec_time",             "rtasr_result",       "rtasr_timeout",
    "hck_start_recorder",   "hck_stop_recorder",  "hck_start_orna",
    "hck_stop_orna",        "hck_dev_loss",       "hck_dev_arrival",
    "hck_dev_init_failure", "hck_dev_remove",     "hck_dev_status",
    "hck_ble_linked",       "hck_ota_version",    "hck_ota_progress",
    "hck_storage_check",    "hck_laser_switch",   "hck_laser_double_click",
    "hck_mouse_start",      "hck_mouse_end",
};

int32_t request_kind(const std::string& name) {
  // A linear scan over the request names; the first equal name gives the kind.
  for (int32_t kind = 0; kind < kRequestCount; ++kind) {
    if (name == kRequestNames[kind]) return kind;
  }
  // Any other name, including one that differs only in case, gives kReqUnknown (999), which lies
  // outside the table.
  return kReqUnknown;
}
