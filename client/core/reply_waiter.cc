/*
 * Matches awaited answers to arriving messages by name and time limit. Waits are kept in arrival
 * order, so searching from the front always serves the oldest wait for a name. Each wait owns a
 * single-shot QTimer parented to this object; its timeout and every other ending pass through
 * finish, which removes the wait before calling its answer.
 */
#include "client/core/reply_waiter.h"

#include <QTimer>
#include <algorithm>

void ReplyWaiter::await(const std::string& name, std::chrono::milliseconds limit,
                        Answer answer) {
  // The oldest wait is told it ran out before the new one is added, so the list never grows past
  // kMostWaits.
  if (waits_.size() >= kMostWaits) finish(waits_.begin(), std::nullopt);
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  waits_.push_back(Wait{name, timer, std::move(answer)});
  connect(timer, &QTimer::timeout, this, [this, timer] {
    // The wait is found again by its timer, because earlier finishes may have erased other entries
    // since this one was added.
    const auto it = std::find_if(waits_.begin(), waits_.end(),
                                 [timer](const Wait& w) { return w.timer == timer; });
    if (it != waits_.end()) finish(it, std::nullopt);
  });
  timer->start(limit);
}

bool ReplyWaiter::offer(const std::string& name, const Json::Value& data) {
  const auto it = std::find_if(waits_.begin(), waits_.end(),
                               [&name](const Wait& w) { return w.name == name; });
  if (it == waits_.end()) return false;
  finish(it, data);
  return true;
}

void ReplyWaiter::fail_all() {
  while (!waits_.empty()) finish(waits_.begin(), std::nullopt);
}

bool ReplyWaiter::waiting_for(const std::string& name) const {
  return std::any_of(waits_.begin(), waits_.end(),
                     [&name](const Wait& w) { return w.name == name; });
}

void ReplyWaiter::finish(std::list<Wait>::iterator wait, std::optional<Json::Value> data) {
  // Taken out first: the answer may start new waits or fail all the others.
  Answer answer = std::move(wait->answer);
  wait->timer->stop();
  wait->timer->deleteLater();
  waits_.erase(wait);
  answer(std::move(data));
}
