/*
 * Factories for buffers and messages, whose constructors are private so they are made only here,
 * and a keyed store of byte strings carried by events.
 */
#include "speech/orna/orna.h"

namespace orna {

std::unique_ptr<Buffer> Buffer::alloc(size_t size) {
  if (size == 0 || size > kMaxSize) return nullptr;
  // Uses new rather than make_unique, which cannot reach the private constructor; the vector
  // value-initialises the bytes to zero.
  return std::unique_ptr<Buffer>(new Buffer(size));
}

std::unique_ptr<IORNAMessage> IORNAMessage::create(int type, int arg1, int arg2,
                                                   const std::string& params,
                                                   std::unique_ptr<Buffer> buffer) {
  std::unique_ptr<IORNAMessage> message(new IORNAMessage());
  message->type_ = type;
  message->arg1_ = arg1;
  message->arg2_ = arg2;
  message->params_ = params;
  message->buffer_ = std::move(buffer);
  return message;
}

void DataBundle::put_binary(const std::string& key, std::string bytes) {
  // A second put under the same key replaces the bytes.
  entries_[key] = std::move(bytes);
}

const char* DataBundle::binary(const std::string& key, size_t* length) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  if (length) *length = it->second.size();
  return it->second.data();
}

}  // namespace orna
