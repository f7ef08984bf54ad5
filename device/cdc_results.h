#pragma once
#include <json/value.h>

#include <string>
#include <vector>

#include "device/cdc_frames.h"

// The JSON texts in which file-store operations report to their callers:
// compact, members in name order, ended by a line feed. Success is code 200
// (a reply came) with the reply's fields under "data"; the device's own
// result is the "code" inside "data". Pure functions, safe from any thread.
namespace cdc_results {

constexpr int kSuccess = 200;
constexpr int kUploadError = 500;
constexpr int kLocalFileMissing = 1001;
constexpr int kLocalFileTooBig = 1008;
constexpr int kPathTooLong = 1009;
constexpr int kOpenFailure = 2001;
constexpr int kPortBusy = 2002;
constexpr int kAnswerOutOfBounds = 2003;

// {"code":CODE,"msg":...} with the message that belongs to CODE.
std::string failure(int code);
// {"code":200,"data":DATA,"msg":"success"}
std::string success(const Json::Value& data);

Json::Value path_data(const cdc_frames::PathReply& reply);
Json::Value transfer_data(const cdc_frames::TransferReply& reply);
Json::Value info_data(const cdc_frames::InfoReply& reply);
Json::Value pair_data(int code);
Json::Value listing_data(const cdc_frames::PathReply& reply,
                         const std::vector<cdc_frames::Entry>& entries);

}  // namespace cdc_results
