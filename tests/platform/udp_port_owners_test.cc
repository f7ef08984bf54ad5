#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/backends.h"

namespace {

// A UDP socket of `family` bound to the loopback address and a free port.
class BoundSocket {
 public:
  explicit BoundSocket(int family) : fd_(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~BoundSocket() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace

TEST(UdpPortOwners, FindsTheOwnerOfAnIpv4OrIpv6SocketAndNoneForAFreePort) {
  for (const int family : {AF_INET, AF_INET6}) {
    uint16_t port = 0;
    {
      BoundSocket bound(family);
      port = bound.port();
      if (port == 0 && family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback here";
      ASSERT_NE(port, 0);
      EXPECT_EQ(platform::udp_port_owners(port), std::vector<uint32_t>{geteuid()}) << family;
    }
    EXPECT_TRUE(platform::udp_port_owners(port).empty()) << family;
  }
}
