#pragma once
#include <map>
#include <string>

// Sets keys of one section of an INI file in place: the lines of other
// sections and keys, comments and spacing stay exactly as they were (the
// service reads values such as "plughw:1,0" that a general INI writer
// would quote or split). A missing section is added at the end; a missing
// file is made (mode 0600). The file is replaced through a scratch file
// beside it (made exclusively) and a rename. False, with the reason in
// `error`, when it could not be written. Safe from any thread for
// different files.
bool set_ini_keys(const std::string& path, const std::string& section,
                  const std::map<std::string, std::string>& values, std::string* error);

// The value of `key` in `section`, "" when it is not there.
std::string ini_value(const std::string& path, const std::string& section, const std::string& key);
