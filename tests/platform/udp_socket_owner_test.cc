#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/backends.h"
#include "tests/support/stranger.h"

namespace {

std::optional<uint32_t> owner_of(uint16_t port, uint16_t from) {
  return platform::loopback_udp_owners({port}, from)[0];
}

// A UDP socket of this process: IPv4 on 127.0.0.1, or IPv6 on every address
// (which takes IPv4 datagrams too), on a free port; connected to
// 127.0.0.1:`peer` when that is given.
class OwnSocket {
 public:
  OwnSocket(int family, uint16_t peer) : fd_(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage address{};
    socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    address.ss_family = static_cast<sa_family_t>(family);
    if (family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (peer == 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (family == AF_INET) connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ~OwnSocket() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

constexpr uint16_t kFrom = 27000;

}  // namespace

TEST(LoopbackUdpOwner, FindsTheSocketADatagramWouldReachAndNoneWhereNoneWould) {
  struct Case {
    const char* name;
    int family;
    uint16_t connected_to;
    std::optional<uint32_t> owner;
  } cases[] = {
      {"IPv4 on the loopback address", AF_INET, 0, geteuid()},
      {"IPv4, connected to the sender", AF_INET, kFrom, geteuid()},
      {"IPv4, connected elsewhere", AF_INET, kFrom + 1, std::nullopt},
      {"IPv6 on every address", AF_INET6, 0, geteuid()},
  };
  for (const Case& c : cases) {
    uint16_t port = 0;
    {
      OwnSocket own(c.family, c.connected_to);
      port = own.port();
      if (port == 0) continue;  // no IPv6 here
      EXPECT_EQ(owner_of(port, kFrom), c.owner) << c.name;
    }
    EXPECT_EQ(owner_of(port, kFrom), std::nullopt) << c.name << ", closed";
  }
}

TEST(LoopbackUdpOwner, NamesAnotherUsersSocket) {
  const std::optional<uint32_t> stranger = stranger_user();
  if (!stranger) GTEST_SKIP() << stranger_skip_reason();
  StrangerUdp socket;
  ASSERT_TRUE(socket.bound());
  EXPECT_EQ(owner_of(socket.port(), kFrom), stranger);
}

// A flood's datagrams are looked up a batch at a time: each answer belongs
// to its own port, in order, whatever the others' were.
TEST(LoopbackUdpOwner, AnswersABatchInTheOrderOfItsPorts) {
  std::vector<std::unique_ptr<OwnSocket>> sockets;
  std::vector<uint16_t> ports;
  std::vector<std::optional<uint32_t>> expected;
  for (int i = 0; i < 40; ++i) {
    sockets.push_back(std::make_unique<OwnSocket>(AF_INET, 0));
    ports.push_back(sockets.back()->port());
    expected.push_back(geteuid());
  }
  // Closed once all are bound, so that none of the others has its port.
  for (size_t i = 0; i < sockets.size(); i += 3) {
    sockets[i].reset();
    expected[i] = std::nullopt;
  }
  EXPECT_EQ(platform::loopback_udp_owners(ports, kFrom), expected);
  EXPECT_TRUE(platform::loopback_udp_owners({}, kFrom).empty());
}
