// What the Intel HEX reader and writer agree on: the record types and the reach of a record's
// 16-bit address.
#pragma once

#include <cstdint>

enum HexRecordType : std::uint8_t {
    DataRecord = 0x00,
    EndOfFileRecord = 0x01,
    ExtendedSegmentAddressRecord = 0x02,
    StartSegmentAddressRecord = 0x03,
    ExtendedLinearAddressRecord = 0x04,
    StartLinearAddressRecord = 0x05,
};

constexpr std::uint32_t HexSegmentBytes = 0x10000;
