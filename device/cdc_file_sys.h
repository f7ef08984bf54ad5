#pragma once
#include <cstdint>
#include <string>

// The pen's file store, reached over the CDC serial channel. Every operation
// is one complete exchange holding the port from its request to the reply,
// so operations are safe from any thread and run one after the other on the
// wire, in the order they asked for the port (send_raw excepted).
//
// Paths are byte strings: device paths name files in the pen's store, local
// paths the PC's files. Device paths longer than 64 bytes are refused before
// anything is sent.
//
// Result texts are compact JSON ended by a line feed:
//   {"code":200,"data":{...},"msg":"success"}  a reply came; the device's own
//                                              result is data's "code"
//   {"code":C,"msg":M}                         500 "upload error!" (upload got
//     no reply), 1001 "local file not exist!", 1008 "local file is too big!",
//     1009 "path too long!", 2001 "cdc open failure!" (no dongle port),
//     2002 "cdc port busy!" (the port's queue stayed locked: nothing was
//     sent), 2003 "cdc answer out of bounds!" (the device's answer brought
//     more than it may, or took longer)
// Where an operation below says "empty", it returns "" when no reply came.
//
// The device's answers are bounded (CdcAnswerLimits): a read brings no more
// than its reply announced (a read to the end at most 16 MiB), a listing at
// most 1024 entries, and an answer takes no longer than ten seconds plus
// the line time of what it may bring. Frames that bring nothing count with
// those of unexpected types, of which ten end the wait. Past a bound the
// operation fails: 2003 where it returns a text with data, 0 or "" where it
// returns data.
// Nothing throws; a dongle that never answers costs at most ten 1 s reads.
class ITovinCDCFileSys {
 public:
  virtual ~ITovinCDCFileSys() = default;
  ITovinCDCFileSys(const ITovinCDCFileSys&) = delete;
  ITovinCDCFileSys& operator=(const ITovinCDCFileSys&) = delete;

  // Reads `size` bytes from `start` (size -1: to the end) into `buffer`,
  // which holds `size` bytes (none for -1). Returns the size in the
  // device's reply; 0 without a reply, port or a fitting path, with a busy
  // port, or when the device sends more than it announced or than was
  // asked for.
  virtual int32_t read_chunk(uint8_t* buffer, int32_t start, int32_t size,
                             const std::string& path) = 0;
  // Writes `size` bytes of `data` at `start` (-1: replace the file) with the
  // device's `flag`. Returns 0 once all of it was sent (the reply is not
  // reported); -1 when it was not (no port, a busy port, a failed write) or
  // the path does not fit.
  virtual int write_chunk(const uint8_t* data, int32_t start, int32_t size,
                          const std::string& path, uint8_t flag) = 0;
  // Copies a whole device file into a new local file (1001 when it cannot
  // be created; 2003 leaves what came in it). data: path, startPos, size,
  // code. Empty.
  virtual std::string download(const std::string& device_path,
                               const std::string& local_path) = 0;
  // Replaces a device file with a local one; prints "size=N" on standard
  // output first. 1001 for a missing, empty or folder local file, 500
  // without a reply. data: path, startPos, size, code.
  virtual std::string upload(const std::string& device_path, const std::string& local_path) = 0;
  // As upload, pausing `pause_ms` now and then (every few frames, as
  // `frames_per_pause` says); 1001 for a missing or folder local file, 1008
  // when its size cannot be read; empty without a reply.
  virtual std::string upload_paced(const std::string& device_path, const std::string& local_path,
                                   int frames_per_pause, int pause_ms) = 0;
  // Device operation 5 (on the pen: remove). data: path, code. Empty.
  virtual std::string path_command_5(const std::string& path) = 0;
  // Device operation 4 (on the pen: make a folder). data: path, code. Empty.
  virtual std::string path_command_4(const std::string& path) = 0;
  // data: filename, exist, attrib, size, code. Empty.
  virtual std::string file_info(const std::string& path) = 0;
  // Device operation 7 (on the pen: rename first to second). data: code.
  // Empty.
  virtual std::string path_pair_command(const std::string& first, const std::string& second) = 0;
  // data: path, code, list (filename, exist, attrib, size per entry, in
  // arrival order), count. Built from what came even without a reply or an
  // end frame; 2001 when the request could not be written.
  virtual std::string list_folder(const std::string& path) = 0;
  // A whole device file's bytes; "" without a port or a granted port, or
  // past the answer's bounds.
  virtual std::string read_text(const std::string& path) = 0;
  // Writes a local file's bytes to the port as they are, in 512-byte
  // pieces, without frames or reply. Returns "" or a failure text. Bypasses
  // the port's queue: must not run beside another operation.
  virtual std::string send_raw(const std::string& local_path) = 0;
  // The dongle's port is open (opened now if need be).
  virtual bool is_available() = 0;

 protected:
  ITovinCDCFileSys() = default;
};
