#pragma once
#include <json/value.h>

#include <QObject>
#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <string>

class QTimer;

// Answers awaited from the service, each with a time limit. The service
// echoes no request id, so an answer is matched by its name: the oldest
// wait for that name takes the next message so called. A wait that runs out
// is told so (an empty answer) and never hears the late message. At most
// kMostWaits at a time; beyond that the oldest is told it ran out.
// Event-loop thread only.
class ReplyWaiter : public QObject {
  Q_OBJECT
 public:
  using Answer = std::function<void(std::optional<Json::Value> data)>;
  static constexpr size_t kMostWaits = 32;

  explicit ReplyWaiter(QObject* parent = nullptr) : QObject(parent) {}

  // Calls `answer` with the data of the next message called `name`, or with
  // nothing when none comes within `limit`.
  void await(const std::string& name, std::chrono::milliseconds limit, Answer answer);
  // Gives a received message to the oldest wait for its name; true when one
  // took it.
  bool offer(const std::string& name, const Json::Value& data);
  // Tells every wait that its answer will not come (the service ended).
  void fail_all();
  bool waiting_for(const std::string& name) const;

 private:
  struct Wait {
    std::string name;
    QTimer* timer;
    Answer answer;
  };
  void finish(std::list<Wait>::iterator wait, std::optional<Json::Value> data);

  std::list<Wait> waits_;
};
