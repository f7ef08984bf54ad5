#pragma once
#include <json/value.h>

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "clientlink/sender_check.h"
#include "platform/env.h"
#include "util/loopback_udp.h"

// The client's end of the UDP link: one socket on 127.0.0.1 bound to a free
// port (the client port the service is started with), sending requests to
// the service's port and receiving its replies and notifications. Requests
// leave from the same socket the replies come to, so the service's sender
// check finds it open. Datagrams from sockets of other users are dropped
// as the service drops theirs: nobody else may press our pen's keys.
// Event-loop thread only.
class ServiceLink : public QObject {
  Q_OBJECT
 public:
  explicit ServiceLink(platform::Env& env, QObject* parent = nullptr);

  // False, with the reason in `error`, when no port could be bound.
  bool open(std::string* error);
  uint16_t client_port() const { return socket_.port(); }
  // Where requests go; set before each start of the service.
  void set_server_port(uint16_t port) { server_port_ = port; }
  uint16_t server_port() const { return server_port_; }

  // Sends {"req": name, "data": data} (no "data" when null). False when the
  // datagram could not leave.
  bool send(const std::string& name, const Json::Value& data = Json::Value()) const;

 signals:
  // One JSON object from the service; anything else is dropped.
  void message_received(const std::string& name, const Json::Value& data);

 private:
  void read_pending();
  void deliver(const std::string& name, const Json::Value& data);

  LoopbackUdp socket_;
  SenderCheck senders_;
  uint16_t server_port_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// A UDP port on 127.0.0.1 that was free a moment ago; 0 when none could be
// found.
uint16_t free_loopback_port();
