#pragma once
// The per-board values an operator asks for: a serial number counted from a
// start with a step, written in a fixed layout, and fixed bytes patched in at
// an address. Each is turned into bytes before any port opens.
#include <cstdint>
#include <string>
#include <vector>

#include "core/DeviceAddress.h"
#include "core/Result.h"

// How a serial number is laid out in the device's memory.
struct SSerialLayout {
    enum class EEncoding {
        kBinaryLittle,  // nSize bytes, least significant first
        kBinaryBig,     // nSize bytes, most significant first
        kAsciiDecimal,  // nSize digits '0'-'9', zeros in front
        kAsciiHex,      // nSize digits '0'-'9' 'A'-'F', zeros in front
    };
    EEncoding eEncoding = EEncoding::kBinaryLittle;
    int nSize = 4;  // bytes for binary (1 to 8), characters for ASCII (1 to 32)
};

// "le4", "be2", "dec8", "hex6": binary little or big endian of 1 to 8 bytes,
// or ASCII decimal or hexadecimal digits of a fixed width of 1 to 32.
CResult<SSerialLayout> ParseSerialLayout(const std::string& strText);

// The bytes of nValue in the layout; refused when the layout's size is out of
// range or the value needs more bytes or digits than it has.
CResult<std::vector<uint8_t>> EncodeSerial(uint64_t nValue, const SSerialLayout& layout);

// Where the serial numbers go and how they count: the first board gets
// nStart, each next one nStart + n * nStep. Without a count (bCounted
// false) only the address is given: a list file gives the numbers.
struct SSerialNumbering {
    uint32_t nAddress = 0;
    uint64_t nStart = 0;
    uint64_t nStep = 1;
    bool bCounted = true;
};

// "ADDR:START[:STEP]", or "ADDR" alone for the numbers of a list, each
// number decimal or 0x-hexadecimal. A step of 0 is refused: it would give
// every board the same number.
CResult<SSerialNumbering> ParseSerialNumbering(const std::string& strText);

// The serial number of board nBoard, 0 for the first: nStart + nBoard * nStep.
// Refused past 64 bits rather than wrapped, which would give a number again.
CResult<uint64_t> SerialForBoard(const SSerialNumbering& numbering, uint64_t nBoard);

// Fixed bytes written at an address of every board.
struct SPatch {
    uint32_t nAddress = 0;
    std::vector<uint8_t> vecBytes;
};

// "ADDR:HEXBYTES": the bytes as pairs of hexadecimal digits, "DEADBEEF"; they
// must end inside the 24-bit address space.
CResult<SPatch> ParsePatch(const std::string& strText);
