#pragma once
#include <optional>
#include <string>

// The voice engine's start-up parameters, made from the configuration file
// that ships beside the service (ORNA/cfg/orna.cfg): its JSON with
// - `login` replaced by an object holding only `appid`;
// - when `speech`.`wakeup_mode` is "ivw": a non-empty `ivw`.`res_path`
//   marked as a file ("fo|" in front) and `ivw`.`vrk_lib_path` set (an
//   `ivw` that is no object becomes one);
// every other key as it was. Pure apart from reading the file; safe from
// any thread.

// The configuration file under the service's folder (with a trailing "/").
std::string orna_config_path(const std::string& module_directory);

// The bytes of the regular file `path`, at most kMaxOrnaConfigBytes of it;
// empty when it is missing, no regular file, unreadable or longer.
constexpr size_t kMaxOrnaConfigBytes = 1 << 20;
std::string read_orna_config(const std::string& path);

// The parameters (compact one-line JSON ended by a line feed) from the
// file's text `config` and `appid`; nothing when the text is no JSON
// object.
std::optional<std::string> orna_parameters(const std::string& config, const std::string& appid);
