#pragma once
#include <exception>
#include <string>

// The failures of the serial-port layer. what() gives the text users and
// logs see; the forms are fixed because log readers search for them.
namespace serial {

// "SerialException <description> failed."
class SerialException : public std::exception {
 public:
  explicit SerialException(const std::string& description);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// "IO Exception: <description>, file <source unit>, line <line>."
class IOException : public std::exception {
 public:
  IOException(const std::string& description, const char* source_unit, int line);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// "PortNotOpenedException <description> failed."
class PortNotOpenedException : public std::exception {
 public:
  explicit PortNotOpenedException(const std::string& description);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace serial
