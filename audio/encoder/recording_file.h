#pragma once
#include <cstddef>
#include <string>

// Opens `path` for a new recording and returns its descriptor (close-on-
// exec), or -1 with the reason in `error`. A path holding a NUL byte is
// refused: the system would cut it there. A missing file is created with
// mode 0600: a recorded talk or meeting is its user's alone. An existing
// one is emptied, but only when it is a regular file of this user reached
// without a symbolic link: a link, a FIFO or another user's file planted
// under the recording's name can neither redirect the recording to another
// file nor stall the service nor let its owner read the talk. Any thread.
int open_recording_file(const std::string& path, std::string* error);

// Writes all `count` bytes at the file's position (or at `offset` when it
// is not negative), going on after interruptions; false when the file
// takes fewer.
bool write_recording_bytes(int fd, const unsigned char* bytes, size_t count, long offset = -1);
