/*
 * Sends a split package's images to the pen's OTA folder over the CDC file store and judges each
 * step by its JSON answer. send_images issues path command 5 and then path command 4 on that
 * folder, then uploads each image from the package folder under the same file name.
 * upload_firmware turns any exception into -1, closes the port and logs the folder listing.
 */
#include "device/firmware/firmware_upload.h"

#include <json/reader.h>

#include <iostream>
#include <memory>

#include "device/cdc_results.h"
#include "device/firmware/firmware_package.h"
#include "device/pen_protocol.h"
#include "log/log_line.h"

namespace {

using pen_protocol::kOtaFolder;

bool answered_ok(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // Unparsable text, a non-object, or a "code" that is missing or not an int counts as failure. So
  // does any code other than 200; the device's own code under "data" is not looked at.
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
  return value.isObject() && value["code"].isInt() &&
         value["code"].asInt() == cdc_results::kSuccess;
}

bool logged_ok(const std::string& text) {
  LogLine(kLogInfo) << text;
  return answered_ok(text);
}

int send_images(const std::string& package_path, const OTA_HEADER& header,
                ITovinCDCFileSys& file_sys) {
  if (!logged_ok(file_sys.path_command_5(kOtaFolder))) return -1;
  if (!logged_ok(file_sys.path_command_4(kOtaFolder))) return -1;
  const std::string folder = package_folder(package_path);
  // The images go in MS, SS, MB, SB order, which differs from their order inside the package.
  for (const auto* field : {&header.MSNAME, &header.SSNAME, &header.MBNAME, &header.SBNAME}) {
    const std::string name = image_file_name(image_name(*field));
    if (name.empty()) return -1;
    const std::string device_file = std::string(kOtaFolder) + "/" + name;
    if (!logged_ok(file_sys.upload(device_file, folder + name))) return -1;
  }
  return 0;
}

}  // namespace

int upload_firmware(const std::string& package_path, const OTA_HEADER& header,
                    ITovinCDCFileSys& file_sys, ITovinCDCApi& channel) {
  LogLine(kLogInfo) << "=============ota file upload!=============";
  int result = -1;
  try {
    result = send_images(package_path, header, file_sys);
  } catch (const std::exception& e) {
    // A serial failure halfway leaves the pen with an incomplete set of
    // images: that must not pass for a successful upload.
    std::cerr << e.what() << std::endl;
    result = -1;
  }
  // The port is closed after success and failure alike, and the listing is logged after it either
  // way.
  channel.close_port();
  LogLine(kLogInfo) << file_sys.list_folder(kOtaFolder);
  LogLine(kLogInfo) << "=============ota file upload end!=============";
  return result;
}
