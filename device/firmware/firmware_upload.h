#pragma once
#include <string>

#include "device/cdc_api.h"
#include "device/cdc_file_sys.h"
#include "device/firmware/ota_header.h"

// Carries a split firmware package (see firmware_package.h) to the pen: the
// device folder "/ota" is emptied and made afresh, then the four images go
// into it in component order (master main, slave main, master radio, slave
// radio) from the package's folder, each under its file name
// (image_file_name) on both sides. Returns 0 when every step answered with
// code 200, else -1 (nothing more is sent after the first failure or an
// unusable name). The serial port is closed afterwards in either case.
//
// Blocks for the whole transfer; safe from any thread (the file store
// serialises its exchanges). Throws nothing.
int upload_firmware(const std::string& package_path, const OTA_HEADER& header,
                    ITovinCDCFileSys& file_sys, ITovinCDCApi& channel);
