#pragma once

// The CDC serial channel to the pen's file store (process-wide).
class ITovinCDCApi {
 public:
  virtual ~ITovinCDCApi() = default;
  // Closes and forgets the port when one is held. Returns 0.
  virtual int close_port() = 0;
};

// Created on first use, never destroyed.
ITovinCDCApi* get_cdc_api();
