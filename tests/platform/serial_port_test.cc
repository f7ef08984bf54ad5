#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <stdexcept>

#include "platform/serial_ports.h"
#include "tests/support/pty_pair.h"

namespace {

serial::PortSettings with_read_timeout(uint32_t ms) {
  serial::PortSettings settings;
  settings.timeouts.read_constant = ms;
  settings.timeouts.write_constant = ms;
  return settings;
}

std::string text_of(serial::SerialPort& port, size_t count) {
  std::string out(count, '\0');
  out.resize(port.read(reinterpret_cast<uint8_t*>(&out[0]), count));
  return out;
}

TEST(SerialErrors, TextsKeepTheirFixedForms) {
  EXPECT_STREQ(serial::SerialException("Serial port already open.").what(),
               "SerialException Serial port already open. failed.");
  EXPECT_STREQ(serial::IOException("Error getting the serial port state.", "x.cc", 12).what(),
               "IO Exception: Error getting the serial port state., file x.cc, line 12.");
  EXPECT_STREQ(serial::PortNotOpenedException("Serial::read").what(),
               "PortNotOpenedException Serial::read failed.");
}

TEST(SerialPort, OpeningAndUsingAPortThatIsNotThereFailsWithItsText) {
  try {
    serial::SerialPort port("/dev/zelpra-no-such-port", {});
    FAIL() << "opened a missing port";
  } catch (const serial::IOException& e) {
    EXPECT_NE(std::string(e.what()).find("Specified port, /dev/zelpra-no-such-port, does not exist."),
              std::string::npos)
        << e.what();
  }
  serial::SerialPort unnamed("", {});
  EXPECT_FALSE(unnamed.is_open());
  EXPECT_THROW(unnamed.open(), std::invalid_argument);
  uint8_t byte = 0;
  try {
    unnamed.read(&byte, 1);
    FAIL();
  } catch (const serial::PortNotOpenedException& e) {
    EXPECT_STREQ(e.what(), "PortNotOpenedException Serial::read failed.");
  }
  EXPECT_THROW(unnamed.write(&byte, 1), serial::PortNotOpenedException);
}

TEST(SerialPort, RawBytesBothWaysWithTheSettingsApplied) {
  PtyPair pty;
  serial::SerialPort port(pty.slave_path(), with_read_timeout(2000));
  ASSERT_TRUE(port.is_open());
  EXPECT_THROW(port.open(), serial::SerialException) << "already open";
  port.set_baud_rate(115200);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.master(), &tio), 0);  // a pty's two sides share their settings
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw: no line editing, no echo";

  const std::string frame("\x11\x01\x00\r\n\x13", 6);
  pty.send(frame);
  EXPECT_EQ(text_of(port, frame.size()), frame) << "every byte as it is";
  const uint8_t reply[] = {0x12, 0x00, 0x0a, 0xff};
  EXPECT_EQ(port.write(reply, sizeof reply), sizeof reply);
  EXPECT_EQ(pty.receive(sizeof reply, 2000), std::string(reinterpret_cast<const char*>(reply), 4));
}

TEST(SerialPort, AReadTimesOutWithWhatCameAndFailsOnceTheOtherSideHangsUp) {
  PtyPair pty;
  serial::SerialPort port(pty.slave_path(), with_read_timeout(100));
  EXPECT_EQ(text_of(port, 8), "") << "nothing came";
  pty.send("abc");
  EXPECT_EQ(text_of(port, 512), "abc") << "a short read after the time-out";
  pty.hang_up();
  uint8_t buffer[4];
  EXPECT_THROW(port.read(buffer, sizeof buffer), serial::IOException);
  port.close();
  EXPECT_FALSE(port.is_open());
}

TEST(SerialPortList, HardwareIdsTakeTheWindowsForm) {
  EXPECT_EQ(serial::usb_hardware_id(0x28e9, 0x038c, 2), "USB\\VID_28E9&PID_038C&MI_02");
  EXPECT_EQ(serial::usb_hardware_id(0x1d6b, 0x2, -1), "USB\\VID_1D6B&PID_0002");
}

}  // namespace
