/*
 * Checks a request's "data" against a fixed table of expected members for each request kind, and
 * copies only those members into a fresh value. check_request_data finds the table with data_of.
 * check_value and check_members then recurse through nested objects, building the checked copy as
 * they go. They stop at the first member with the wrong type and report its dotted path. Absent or
 * null members are skipped, and members missing from the table are dropped.
 */
#include "clientlink/request_members.h"

#include <cstring>
#include <vector>

#include "clientlink/message_names.h"

namespace {

enum class Type { kInt, kString, kObject };

struct Member {
  const char* name;
  Type type;
  std::vector<Member> members;  // of an object
};
using Members = std::vector<Member>;

// The "data" object of each request with parameters and the members it
// reads; null for requests without parameters.
const Member* data_of(int32_t kind) {
  // Function-local statics are built once, on the first call, with thread-safe initialisation.
  // Their addresses stay valid for the whole program, so callers may keep the pointer returned.
  static const Member kStartRecorder{"data",
                                     Type::kObject,
                                     {{"data_path", Type::kString, {}},
                                      {"record_settings",
                                       Type::kObject,
                                       {{"compress", Type::kInt, {}},
                                        {"noise", Type::kInt, {}},
                                        {"gain", Type::kInt, {}},
                                        {"autoTran", Type::kInt, {}}}},
                                      {"userId", Type::kString, {}}}};
  static const Member kOtaStart{"data", Type::kObject, {{"data_path", Type::kString, {}}}};
  static const Member kLaserSwitch{
      "data", Type::kObject, {{"type", Type::kInt, {}}, {"preview", Type::kInt, {}}}};
  static const Member kCdromSwitch{"data", Type::kObject, {{"type", Type::kInt, {}}}};
  switch (kind) {
    case kReqStartRecorder: return &kStartRecorder;
    case kReqOtaStart: return &kOtaStart;
    case kReqLaserSwitch: return &kLaserSwitch;
    case kReqCdromSwitch: return &kCdromSwitch;
    default: return nullptr;
  }
}

bool check_members(const Json::Value& object, const Members& members, const std::string& path,
                   Json::Value* checked, std::string* bad_member);

// One member's value; false with `where` in `*bad_member` when its type is
// wrong.
bool check_value(const Json::Value& value, const Member& member, const std::string& where,
                 Json::Value* checked, std::string* bad_member) {
  int32_t number = 0;
  switch (member.type) {
    case Type::kInt:
      if (!read_int32(value, &number)) break;
      *checked = number;
      return true;
    case Type::kString:
      if (!value.isString()) break;
      *checked = value;
      return true;
    case Type::kObject:
      if (!value.isObject()) break;
      // Recursion uses `where` as the new path prefix, so a bad member two levels down reports as
      // e.g. "data.record_settings.gain". check_members sets `*bad_member` itself, so this case
      // returns before the assignment below.
      return check_members(value, member.members, where, checked, bad_member);
  }
  *bad_member = where;
  return false;
}

bool check_members(const Json::Value& object, const Members& members, const std::string& path,
                   Json::Value* checked, std::string* bad_member) {
  *checked = Json::Value(Json::objectValue);
  for (const Member& member : members) {
    // find only looks the key up and returns null when it is missing, so nothing is inserted into
    // `object`.
    const Json::Value* value = object.find(member.name, member.name + std::strlen(member.name));
    if (!value || value->isNull()) continue;
    Json::Value checked_value;
    if (!check_value(*value, member, path + "." + member.name, &checked_value, bad_member)) {
      return false;
    }
    (*checked)[member.name] = checked_value;
  }
  return true;
}

}  // namespace

bool read_int32(const Json::Value& value, int32_t* out) {
  // isInt holds for integers and for integral reals in range, never for
  // booleans or strings.
  if (!value.isInt()) return false;
  *out = value.asInt();
  return true;
}

bool check_request_data(int32_t kind, const Json::Value& data, Json::Value* checked,
                        std::string* bad_member) {
  *checked = Json::Value();
  const Member* expected = data_of(kind);
  // A kind with no table, or an absent or null "data", returns true with `*checked` still null
  // from the reset above. The reset also keeps an earlier call's result out of this one.
  if (!expected || data.isNull()) return true;
  // The top-level member's own name, "data", seeds the path, so errors read "data.type".
  return check_value(data, *expected, expected->name, checked, bad_member);
}
