/*
 * Builds the JSON texts that file-store operations report. message_of maps a result code to its
 * message, and the *_data helpers turn parsed device replies into JSON objects. failure and
 * success wrap either a code alone or such data into one line through compact_json_line.
 */
#include "device/cdc_results.h"

#include "util/compact_json.h"

namespace cdc_results {
namespace {

const char* message_of(int code) {
  switch (code) {
    case kSuccess: return "success";
    case kUploadError: return "upload error!";
    case kLocalFileMissing: return "local file not exist!";
    case kLocalFileTooBig: return "local file is too big!";
    case kPathTooLong: return "path too long!";
    case kOpenFailure: return "cdc open failure!";
    case kPortBusy: return "cdc port busy!";
    case kAnswerOutOfBounds: return "cdc answer out of bounds!";
    // Any code not listed here, such as a device's own result, gets an empty "msg" rather than an
    // error.
    default: return "";
  }
}

Json::Value entry_data(const cdc_frames::Entry& entry) {
  Json::Value data(Json::objectValue);
  data["filename"] = entry.filename;
  data["exist"] = entry.exist;
  data["attrib"] = entry.attrib;
  data["size"] = entry.size;
  return data;
}

}  // namespace

std::string failure(int code) {
  Json::Value result(Json::objectValue);
  result["code"] = code;
  result["msg"] = message_of(code);
  return compact_json_line(result);
}

std::string success(const Json::Value& data) {
  Json::Value result(Json::objectValue);
  result["code"] = kSuccess;
  result["msg"] = message_of(kSuccess);
  result["data"] = data;
  return compact_json_line(result);
}

Json::Value path_data(const cdc_frames::PathReply& reply) {
  Json::Value data(Json::objectValue);
  data["path"] = reply.path;
  data["code"] = reply.code;
  return data;
}

Json::Value transfer_data(const cdc_frames::TransferReply& reply) {
  Json::Value data(Json::objectValue);
  data["path"] = reply.path;
  data["startPos"] = reply.start;
  data["size"] = reply.size;
  data["code"] = reply.code;
  return data;
}

Json::Value info_data(const cdc_frames::InfoReply& reply) {
  // The file-information reply reuses the listing entry's members and adds the device's code
  // beside them, so both shapes share the same names.
  Json::Value data = entry_data(reply.entry);
  data["code"] = reply.code;
  return data;
}

Json::Value pair_data(int code) {
  Json::Value data(Json::objectValue);
  data["code"] = code;
  return data;
}

Json::Value listing_data(const cdc_frames::PathReply& reply,
                         const std::vector<cdc_frames::Entry>& entries) {
  // A listing starts as a path reply's object, then gains its entries under "list" and their
  // number under "count"; no entries gives an empty array and a count of 0.
  Json::Value data = path_data(reply);
  Json::Value list(Json::arrayValue);
  for (const cdc_frames::Entry& entry : entries) list.append(entry_data(entry));
  data["list"] = list;
  // Converted to Json::UInt64 so the entry count is stored as an unsigned 64-bit JSON number.
  data["count"] = static_cast<Json::UInt64>(entries.size());
  return data;
}

}  // namespace cdc_results
