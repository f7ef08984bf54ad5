/*
 * Builds each serial exception's fixed what() text once, at construction, so what() only returns
 * the stored string.
 */
#include "platform/serial_errors.h"

namespace serial {

SerialException::SerialException(const std::string& description)
    : text_("SerialException " + description + " failed.") {}

IOException::IOException(const std::string& description, const char* source_unit, int line)
    : text_("IO Exception: " + description + ", file " + source_unit + ", line " +
            std::to_string(line) + ".") {}

PortNotOpenedException::PortNotOpenedException(const std::string& description)
    : text_("PortNotOpenedException " + description + " failed.") {}

}  // namespace serial
