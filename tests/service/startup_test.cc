/*
 * Runs the built tursep2 binary as a child process and checks its start-up. The tests cover the
 * lines it prints, the marker file naming its folder, the keep-alive echo, and a second instance
 * that stops. They also check the exit codes for bad ports, an unbindable port, a silent client
 * and no usable lock folder. Each service gets a temporary home through XDG environment variables,
 * so runs do not share a data folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// A home of its own for each started service: data folder and lock folder.
struct ServiceHome {
  TempFolder folder;
  // XDG_RUNTIME_DIR points at the home's own folder, so the service's runtime folder is private to
  // this home too.
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + folder.path() + "/data",
            "XDG_RUNTIME_DIR=" + folder.path()};
  }
  std::string data() const { return folder.path() + "/data"; }
};

// The whole text written to standard error on any argument error; tests compare all of stderr
// against it.
const char kUsageError[] =
    "usage: tursep2 SERVER_PORT CLIENT_PORT HTTP_PORT (decimal ports 1 to 65535, HTTP_PORT also "
    "0; tursep2 --help says more)\n";

// No space comes between the HTTP port and "server_port:". For example, ports_line(5000, 6000, 7)
// gives "http_port:7server_port:5000 client_port:6000\n".
std::string ports_line(int server, int client, int http) {
  return "http_port:" + std::to_string(http) + "server_port:" + std::to_string(server) +
         " client_port:" + std::to_string(client) + "\n";
}

}  // namespace

TEST(Startup, RunsWritesItsMarkerAnswersAndKeepsToOneInstance) {
  ServiceHome home;
  UdpPeer client;
  const int server_port = free_udp_port();
  ChildProcess service({bin_path("tursep2"), std::to_string(server_port),
                        std::to_string(client.port()), "7"},
                       home.env());
  // Waiting for this line before reading the output means all the start-up lines above it are
  // there.
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();

  const std::string bin_dir = std::string(ZELPRA_BIN_DIR) + "/";
  const std::string out = service.out();
  // ZELPRA_BIN_DIR is a compile definition, and the service prints its folder with a trailing
  // slash, so bin_dir gets one too.
  const std::string expected_start = "dravnik service!\n" + home.data() + "\n" + bin_dir +
                                     "\ndra_vnik::Run!\n" +
                                     ports_line(server_port, client.port(), 7);
  // rfind at position 0 checks that the output begins with these lines; more output may follow
  // them.
  EXPECT_EQ(out.rfind(expected_start, 0), 0u) << out;
  // The marker file under the data folder holds the binary's folder with its slash and no line
  // feed.
  EXPECT_EQ(read_file(home.data() + "/zelpra/run2"), bin_dir);

  client.send_to(server_port, "{\"req\":\"keepalive\"}");
  EXPECT_EQ(client.receive(3s).value_or(""), "{\"req\":\"keepalive\"}\n");

  // A second service with the same home finds the lock held: it prints only the banner and ends
  // with status 0.
  ChildProcess second({bin_path("tursep2"), "1", "2", "3"}, home.env());
  EXPECT_EQ(second.wait(10s), 0);
  EXPECT_EQ(second.out(), "dravnik service!\n");
}

TEST(Startup, FewerThanThreePortsIsAnArgumentError) {
  ServiceHome home;
  ChildProcess service({bin_path("tursep2"), "1", "2"}, home.env());
  // An argument error ends the process with exit status 255.
  EXPECT_EQ(service.wait(10s), 255);
  EXPECT_EQ(service.out(), "dravnik service!\narg error!\n");
  EXPECT_EQ(service.err(), kUsageError);
}

TEST(Startup, PortArgumentsThatAreNotPortsAreAnArgumentError) {
  // The cases are non-numbers, values above 65535, a server or client port of 0 (only the HTTP
  // port may be 0), a negative value, trailing or leading junk, and an empty string.
  const std::vector<std::string> cases[] = {
      {"abc", "2", "3"}, {"70000", "2", "3"}, {"0", "2", "3"},      {"1", "0", "3"},
      {"1", "2", "-5"},  {"1", "2", "3x"},    {"", "2", "3"},       {" 27000", "2", "3"},
      {"1", "2", "65536"},
  };
  for (const auto& ports : cases) {
    ServiceHome home;
    ChildProcess service({bin_path("tursep2"), ports[0], ports[1], ports[2]}, home.env());
    EXPECT_EQ(service.wait(10s), 255) << ports[0] << " " << ports[1] << " " << ports[2];
    EXPECT_EQ(service.out(), "dravnik service!\narg error!\n");
    EXPECT_EQ(service.err(), kUsageError) << ports[0] << " " << ports[1] << " " << ports[2];
  }
}

TEST(Startup, ServerPortThatCannotBeBoundEndsTheProcessWith112) {
  ServiceHome home;
  // `taken` keeps its UDP port bound, so the service cannot bind it as its server port; 65535 is
  // the top of the accepted range for the HTTP port.
  UdpPeer taken, client;
  ChildProcess service({bin_path("tursep2"), std::to_string(taken.port()),
                        std::to_string(client.port()), "65535"},
                       home.env());
  EXPECT_EQ(service.wait(10s), 112) << service.out();
  EXPECT_NE(service.err().find("Cannot listen for the client on 127.0.0.1:" +
                               std::to_string(taken.port()) + ": Address already in use\n"),
            std::string::npos)
      << service.err();
  // The process ends before it announces its server.
  EXPECT_EQ(service.out().find("Starting UDP server"), std::string::npos);
}

TEST(Startup, ServiceFolderThatIsAFileDoesNotStopStartUp) {
  ServiceHome home;
  // A regular file stands where the service's zelpra subfolder of the data folder would go; the
  // service must still start and answer.
  ASSERT_EQ(system(("mkdir -p " + home.data() + " && touch " + home.data() + "/zelpra").c_str()),
            0);
  UdpPeer client;
  const int server_port = free_udp_port();
  ChildProcess service({bin_path("tursep2"), std::to_string(server_port),
                        std::to_string(client.port()), "0"},
                       home.env());
  ASSERT_TRUE(service.wait_for_output("Starting UDP server", 10s)) << service.out();
  client.send_to(server_port, "{\"req\":\"keepalive\"}");
  EXPECT_EQ(client.receive(3s).value_or(""), "{\"req\":\"keepalive\"}\n");
}

TEST(Startup, SilentClientEndsTheProcessWith113) {
  ServiceHome home;
  UdpPeer client;
  // tursep2_quick_timers cuts the keep-alive period to 300 ms. This client never sends, so the
  // process should end with 113 well inside 20 s.
  ChildProcess service({bin_path("tursep2_quick_timers"), std::to_string(free_udp_port()),
                        std::to_string(client.port()), "0"},
                       home.env());
  EXPECT_EQ(service.wait(20s), 113) << service.out();
  const std::string out = service.out();
  // Both the socket release and the second timeout line must come after the first timeout line.
  const size_t first = out.find("keepalive timeout\n");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("Server Socketreleased\n", first), std::string::npos);
  EXPECT_NE(out.find("keepalive timeout2\n", first), std::string::npos);
}

// With the temporary folder's zelpra-UID taken by someone else and no usable
// cache folder, a second service used to start beside the first: with no
// lock to be had, none starts.
TEST(Startup, WithNoPrivatePlaceForItsLockItRefusesToStart) {
  TempFolder base;
  const std::string own_name = "zelpra-" + std::to_string(getuid());
  for (const char* folder : {"/tmp", "/cache"}) {
    ASSERT_EQ(mkdir((base.path() + folder).c_str(), 0700), 0);
    // In both the temporary and the cache folder, the per-user name zelpra-UID is a symlink to the
    // root folder rather than a folder of this user's own.
    ASSERT_EQ(symlink("/", (base.path() + folder + "/" + own_name).c_str()), 0);
  }
  UdpPeer client;
  // The runtime folder is set empty and HOME points nowhere, so the only other places for the lock
  // are the two prepared folders.
  ChildProcess service({bin_path("tursep2"), std::to_string(free_udp_port()),
                        std::to_string(client.port()), "0"},
                       {"XDG_RUNTIME_DIR=", "TMPDIR=" + base.path() + "/tmp",
                        "XDG_CACHE_HOME=" + base.path() + "/cache",
                        "XDG_DATA_HOME=" + base.path() + "/data", "HOME=/nonexistent"});
  // Status 116 means no private lock folder was found.
  EXPECT_EQ(service.wait(10s), 116);
  EXPECT_EQ(service.out(),
            "dravnik service!\nno private folder for the single-instance lock (runtime, "
            "temporary and cache folders all unusable): not started\n");
}
