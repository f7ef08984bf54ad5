/*
 * Turns console messages into speech events: sendMessage copies audio, end-of-audio and wake-up
 * messages into the inbox from any thread. Once the agent's thread has collected its spotter, it
 * pops them in order and moves the phase through ready, keyphrase, command and idle by what the
 * spotter reports. Events go through raise on that thread, and none once destruction begins.
 */
#include "speech/orna/sphinx_agent.h"

#include <json/value.h>

#include "util/compact_json.h"

namespace orna {

namespace {

// 16 kHz audio has 16 samples a millisecond, so a 6000 ms timeout is 96000 samples, 150 blocks of
// 640.
constexpr uint64_t kSamplesPerMs = 16;

std::string wakeup_info(const std::string& keyword) {
  Json::Value info;
  info["keyword"] = keyword;
  // An empty keyword means a wake-up message woke the engine, not the keyphrase.
  info["by"] = keyword.empty() ? "message" : "keyphrase";
  return compact_json(info);
}

// The result event's info names the content under which its data bundle
// holds the result.
std::string result_info(const std::string& content_id) {
  Json::Value content;
  content["cnt_id"] = content_id;
  Json::Value entry;
  entry["params"]["sub"] = "nlp";
  entry["content"].append(content);
  Json::Value info;
  info["data"].append(entry);
  return compact_json(info);
}

std::string result_text(const std::string& command, const std::string& words) {
  Json::Value result;
  result["command"] = command;
  result["text"] = words;
  return compact_json(result);
}

}  // namespace

SphinxAgent::SphinxAgent(AgentConfig config, ORNAListener& listener, SpotterStore& store)
    : config_(std::move(config)),
      listener_(listener),
      store_(store),
      ticket_(store.order(config_.spotter)),
      thread_([this] { run(); }) {}

// Withdrawing first makes a collect still waiting in run return at once, and closing the inbox
// ends the pop loop, so the join never waits for a load or for queued messages.
SphinxAgent::~SphinxAgent() {
  stopping_ = true;
  store_.withdraw(ticket_);
  inbox_.close();
  thread_.join();
  // After the join, spotter_ is no longer in use; it is null when it was never collected, and
  // give_back ignores null.
  store_.give_back(config_.spotter, std::move(spotter_));
}

void SphinxAgent::sendMessage(const IORNAMessage& message) {
  InboxMessage copy;
  copy.type = message.type();
  if (copy.type == kMsgAudio) {
    const Buffer* buffer = message.buffer();
    if (!buffer) return;
    const auto* samples = reinterpret_cast<const int16_t*>(buffer->data());
    // The samples are copied because the caller destroys the message; an odd trailing byte is cut
    // off, e.g. 1281 bytes give 640 samples.
    copy.audio.assign(samples, samples + buffer->size() / sizeof(int16_t));
  } else if (copy.type != kMsgAudioEnd && copy.type != kMsgWakeup) {
    return;  // nothing this engine knows
  }
  inbox_.push(std::move(copy));
}

void SphinxAgent::run() {
  std::string error;
  spotter_ = store_.collect(ticket_, &error);
  if (!spotter_) {
    // The thread then ends, and queued messages are never handled.
    raise(kEventError, kErrorLoad, error);
    return;
  }
  raise(kEventState, kStateReady, {});
  for (InboxMessage message; inbox_.pop(&message);) handle(message);
}

void SphinxAgent::handle(const InboxMessage& message) {
  switch (message.type) {
    case kMsgWakeup:
      wake_up();
      break;
    case kMsgAudio:
      hear(message.audio);
      break;
    case kMsgAudioEnd:
      // Only a command in progress is flushed; its final events go through on_spotted like those
      // of fed audio.
      if (phase_ == Phase::kCommand) {
        for (const auto& event : spotter_->finish()) on_spotted(event);
      }
      break;
  }
}

void SphinxAgent::wake_up() {
  // Each wake-up message is acknowledged, even one that changes nothing because the agent is
  // already awake.
  raise(kEventCmdReturn, 0, "wakeup");
  if (phase_ == Phase::kKeyphrase || phase_ == Phase::kCommand) return;
  raise(kEventState, kStateWorking, {});
  if (config_.wake_by_keyphrase) {
    phase_ = Phase::kKeyphrase;
    spotter_->listen_for_keyphrase();
  } else {
    raise(kEventWakeup, 0, wakeup_info({}));
    start_command_phase();
  }
}

void SphinxAgent::hear(const std::vector<int16_t>& audio) {
  if (phase_ != Phase::kKeyphrase && phase_ != Phase::kCommand) return;
  for (const auto& event : spotter_->feed(audio.data(), audio.size())) on_spotted(event);
  // Timeouts are checked after this block's events, so a block that ended the command finds the
  // phase idle and counts nothing.
  check_timeouts(audio.size());
}

void SphinxAgent::on_spotted(const sphinx::SpotterEvent& event) {
  switch (event.kind) {
    case sphinx::SpotterEvent::kKeyphrase:
      if (phase_ != Phase::kKeyphrase) return;
      raise(kEventWakeup, 0, wakeup_info(config_.spotter.keyphrase));
      start_command_phase();
      break;
    case sphinx::SpotterEvent::kSpeechBegan:
      if (phase_ != Phase::kCommand) return;
      in_speech_ = true;
      // Reset so that max_command_ms counts from the start of speech, not from the start of the
      // phase.
      phase_samples_ = 0;
      raise(kEventVad, kVadBegin, {});
      break;
    case sphinx::SpotterEvent::kSpeechEnded:
      if (phase_ != Phase::kCommand) return;
      raise(kEventVad, kVadEnd, {});
      end_command(event.words);
      break;
  }
}

void SphinxAgent::start_command_phase() {
  phase_ = Phase::kCommand;
  in_speech_ = false;
  phase_samples_ = 0;
  spotter_->listen_for_commands();
}

void SphinxAgent::end_command(const std::string& words) {
  const std::string command = command_for(config_.commands, words);
  if (command.empty()) {
    raise(kEventError, kErrorNoCommand, "no command heard in \"" + words + "\"");
  } else {
    const std::string content_id = std::to_string(++results_);
    DataBundle data;
    data.put_binary(content_id, result_text(command, words));
    raise(kEventResult, 0, result_info(content_id), std::move(data));
  }
  become_idle();
}

// While no command has begun, the wait for one is bounded; a command that
// goes on too long is heard as far as it went.
void SphinxAgent::check_timeouts(size_t samples) {
  if (phase_ != Phase::kCommand) return;
  phase_samples_ += samples;
  // E.g. 4000 ms is 64000 samples; the count grows a block at a time, so a limit is overshot by up
  // to one block.
  if (in_speech_ && phase_samples_ >= config_.max_command_ms * kSamplesPerMs) {
    for (const auto& event : spotter_->finish()) on_spotted(event);
  } else if (!in_speech_ && phase_samples_ >= config_.command_timeout_ms * kSamplesPerMs) {
    raise(kEventSleep, kSleepNoCommand, {});
    become_idle();
  }
}

void SphinxAgent::become_idle() {
  phase_ = Phase::kIdle;
  in_speech_ = false;
  // The spotter goes back to keyphrase listening, but in the idle phase hear feeds it nothing
  // until a wake-up message arrives.
  spotter_->listen_for_keyphrase();
  raise(kEventState, kStateIdle, {});
}

void SphinxAgent::raise(int type, int arg1, const std::string& info, DataBundle data) {
  if (stopping_) return;
  ORNAEvent event;
  event.type = type;
  event.arg1 = arg1;
  event.info = info;
  event.data = std::move(data);
  listener_.onEvent(event);
}

}  // namespace orna
