// The meter frame: 0x55, address, 16-bit LEN, command, data, check byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace dravion {

inline constexpr uint8_t kFrameStart = 0x55;
inline constexpr uint8_t kRequestAddress = 0x01;

// Error codes of the link's ErrorMask.
inline constexpr int kErrOpen = 1;           // transport cannot be opened or configured
inline constexpr int kErrTimeout = 2;        // "TO": no (complete) answer in time
inline constexpr int kErrIo = 4;             // "IO": a read or write failed, or no variant known
inline constexpr int kErrCrc = 8;            // "CRC": check byte mismatch
inline constexpr int kErrFormat = 16;        // "F": wrong length for the command
inline constexpr int kErrWrongDevice = 32;   // wrong response address, or not the meter
inline constexpr int kErrShortBody = 0x12;   // serial response body of the wrong size

// Exclusive-or of n bytes.
uint8_t FrameCheckByte(const uint8_t* bytes, size_t n);

// The request frame for a payload (command byte followed by data, n >= 1 bytes):
// 55 01 LEN(n+1, little-endian) payload check; n + 5 bytes.
Bytes BuildRequestFrame(const uint8_t* payload, size_t n);

// Size of the zero-filled send buffer: whole 64-byte USB packets plus one byte.
size_t SendBufferSize(size_t n);

// One byte as the frame trace shows it: "0x%X " below 32, else "0x%X(%c) ".
std::string TraceByte(uint8_t b);

// The counter label text: "TO=%i, IO=%i, CRC=%i, F=%i, CMD=0x%02X".
std::string CounterLineText(int to, int io, int crc, int f, uint8_t command);

}  // namespace dravion
