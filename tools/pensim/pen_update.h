#pragma once
#include <string>
#include <vector>

#include "tools/pensim/store_frames.h"

namespace pensim {

// The image a simulated pen installs when told to update a component whose
// installed image is `installed`: among the files of its "/ota" folder, the
// last (in name order) whose name starts with the installed name's prefix,
// the text up to and including its last "_" (the whole name when it has
// none). `installed` itself when no file matches.
std::string updated_image_name(const std::string& installed,
                               const std::vector<StoreEntry>& ota_entries);

}  // namespace pensim
