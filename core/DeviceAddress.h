#pragma once
// The device's address space, which every layer that names an address
// checks against: the IAP commands carry addresses in 24 bits.
#include <cstdint>

// One past the last address a device takes.
constexpr uint64_t kDeviceAddressSpace = uint64_t {1} << 24;
