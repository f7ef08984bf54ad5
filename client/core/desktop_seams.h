#pragma once
#include <memory>
#include <string>

// What the client asks of the desktop, behind interfaces so that the
// protocol library needs no display: synthetic page keys for voice
// commands, and desktop notifications. Event-loop thread only.

enum class PageKey { kNext, kPrevious };

class PageKeys {
 public:
  virtual ~PageKeys() = default;
  // One press and release of Page Down (kNext) or Page Up (kPrevious) into
  // whatever window has the focus; false when it could not be sent.
  virtual bool press(PageKey key) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};
