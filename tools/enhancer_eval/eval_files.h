#pragma once
#include <cstddef>
#include <string>

// The files the evaluation reads come from a data set someone else made:
// they are read only when they are regular files inside the data folder, and
// never beyond a size bound. Safe from any thread.

// The real path of `relative` taken from inside `folder`, every link
// followed; false, with the reason in *error, for an empty or absolute path,
// a NUL byte, a path that does not exist, or one that ends outside `folder`.
bool resolve_inside(const std::string& folder, const std::string& relative,
                    std::string* path, std::string* error);

// The first `max_bytes` of the regular file `path` (all of it when it is
// shorter) and its whole size. False, with the reason in *error, when it is
// not a regular file or cannot be read.
bool read_file_head(const std::string& path, size_t max_bytes, std::string* data,
                    size_t* file_size, std::string* error);

// The whole regular file `path`; false when it is larger than `max_bytes`.
bool read_whole_file(const std::string& path, size_t max_bytes, std::string* data,
                     std::string* error);

// Creates `path` or empties it and writes `text`; a link at `path` is
// refused rather than followed.
bool write_text_file(const std::string& path, const std::string& text, std::string* error);
