/*
 * Formats the local time into a fixed-width run of digits ending in ".jpg", zero-padding every
 * field except the year.
 */
#include "audio/slides/snapshot_name.h"

#include <cstdio>

std::string snapshot_name(const platform::LocalTime& t) {
  char name[64];
  std::snprintf(name, sizeof name, "%4d%02d%02d%02d%02d%02d%03d.jpg", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return name;
}
