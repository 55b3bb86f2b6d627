// Run ids and the times the records write.
#include "records/RunRecord.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "core/RandomBytes.h"

std::string NewRunId()
{
    std::array<unsigned char, 16> bytes {};
    // A made-up id could meet another station's: without random bytes the
    // run has none, and the stores refuse its record.
    if (!FillRandomBytes(bytes.data(), bytes.size()))
        return {};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    std::string strId;
    strId.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            strId += '-';
        strId += kHex[bytes[i] >> 4];
        strId += kHex[bytes[i] & 0x0F];
    }
    return strId;
}

std::string RecordTimeNow()
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> time(now - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}
