/*
 * Picks the firmware image name a simulated pen component moves to during an update, from a
 * listing of its update folder.
 */
#include "tools/pensim/pen_update.h"

#include "tools/pensim/file_store.h"

namespace pensim {

std::string updated_image_name(const std::string& installed,
                               const std::vector<StoreEntry>& ota_entries) {
  const size_t underscore = installed.rfind('_');
  const std::string prefix =
      underscore == std::string::npos ? installed : installed.substr(0, underscore + 1);
  std::string chosen = installed;
  bool found = false;
  for (const StoreEntry& entry : ota_entries) {
    if (entry.attribute == kFolderAttribute || entry.name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    // Plain string comparison, so with prefix "fw_" the entries "fw_2" and "fw_7" give "fw_7", and
    // "fw_9" beats "fw_10". The first match replaces `installed` even if it sorts lower.
    if (!found || entry.name > chosen) chosen = entry.name;
    found = true;
  }
  return chosen;
}

}  // namespace pensim
