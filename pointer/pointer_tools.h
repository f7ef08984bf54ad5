#pragma once
#include <cstdint>

// The pointer tools: mouse, laser, spotlight and magnifier modes driven by
// the pen (process-wide, see pointer_tools()).
class PointerTools {
 public:
  virtual ~PointerTools() = default;
  // Starts the report thread; called once by the controller's start.
  virtual void start() = 0;
  virtual void set_flag(uint32_t mode, uint32_t preview) = 0;
  virtual void query_device_mode() = 0;
};

// Created on first use, never destroyed.
PointerTools& pointer_tools();
