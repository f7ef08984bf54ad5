#pragma once
#include <Poco/AbstractDelegate.h>

#include <shared_mutex>

// A delegate to a member function that, unlike Poco::Delegate, lets several
// threads run it at the same time: two requests raised close together are
// handled side by side instead of one after the other. Unsubscribing still
// waits for the calls in flight, so a receiver may be destroyed right after
// it has unsubscribed.
template <class TObj, class TArgs>
class ConcurrentDelegate : public Poco::AbstractDelegate<TArgs> {
 public:
  using Method = void (TObj::*)(const void*, TArgs&);

  ConcurrentDelegate(TObj* receiver, Method method) : receiver_(receiver), method_(method) {}
  ConcurrentDelegate(const ConcurrentDelegate& other)
      : Poco::AbstractDelegate<TArgs>(other), receiver_(other.receiver()), method_(other.method_) {}
  ConcurrentDelegate& operator=(const ConcurrentDelegate&) = delete;

  bool notify(const void* sender, TArgs& arguments) override {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!receiver_) return false;
    (receiver_->*method_)(sender, arguments);
    return true;
  }

  bool equals(const Poco::AbstractDelegate<TArgs>& other) const override {
    const auto* same = dynamic_cast<const ConcurrentDelegate*>(other.unwrap());
    return same && same->receiver() == receiver() && same->method_ == method_;
  }

  Poco::AbstractDelegate<TArgs>* clone() const override { return new ConcurrentDelegate(*this); }

  void disable() override {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    receiver_ = nullptr;
  }

 private:
  TObj* receiver() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return receiver_;
  }

  TObj* receiver_;  // guarded by mutex_
  const Method method_;
  mutable std::shared_mutex mutex_;
};

template <class TObj, class TArgs>
ConcurrentDelegate<TObj, TArgs> concurrent_delegate(TObj* receiver,
                                                    void (TObj::*method)(const void*, TArgs&)) {
  return ConcurrentDelegate<TObj, TArgs>(receiver, method);
}
