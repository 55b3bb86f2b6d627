#pragma once
// The keys of section "production" of the settings file: where the records
// of runs go, who and where a station is, and what each board gets of its
// own. Kept as texts, as written: the command that uses them parses them and
// refuses a bad one, naming the key.
#include <string>

#include "settings/ProfileFile.h"

inline constexpr const char* kProductionSection = "production";

struct SProductionSettings {
    std::string strRecords;       // Records=: a SQLite file, or a PostgreSQL target
    std::string strRecordsSpool;  // RecordsSpool=
    std::string strStation;       // Station=
    std::string strOperator;      // Operator=
    std::string strSerial;        // Serial=ADDR:START[:STEP]
    std::string strSerialLayout;  // SerialLayout=le4 ...
    std::string strSerialCounter;
    std::string strSerialList;
    std::string strPatch;  // Patch=: several ADDR:HEX, separated by spaces

    bool operator==(const SProductionSettings&) const = default;
};

// The section as written; a key not there reads as empty.
SProductionSettings ReadProductionSettings(const CProfileFile& profile);
