#pragma once
#include <string>

#include "platform/local_time.h"

// The file name of a slide snapshot taken at `time`: year, month, day,
// hour, minute, second and millisecond run together, ".jpg" ("%4d%02d%02d
// %02d%02d%02d%03d.jpg"), e.g. "20260312093015042.jpg".
std::string snapshot_name(const platform::LocalTime& time);
