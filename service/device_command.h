#pragma once
#include <cstdint>

// Device command codes the controller sends.
constexpr uint32_t kCmdDeviceInfo = 1;
constexpr uint32_t kCmdVersion = 2;
constexpr uint32_t kCmdStatus = 4;
constexpr uint32_t kCmdStorage = 5;
constexpr uint32_t kCmdCdrom = 22;
