#pragma once
#include "client/core/desktop_seams.h"

// Desktop notifications through org.freedesktop.Notifications on the
// session bus; silently nothing where no notification server runs.
// Event-loop thread only.
class DBusNotifier : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override;
};
