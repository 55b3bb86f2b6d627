#pragma once
// The options of a station as a command line or a dialog gives them: texts,
// each the option's when given, else its key's of section "production" of
// the settings file, parsed once and refused in the words of where it came
// from.
#include <string>
#include <vector>

#include "core/Result.h"
#include "station/Station.h"

// The station's options as given, unparsed (all empty for a dialog, which
// has only the settings file).
struct SStationTexts {
    std::string strRecords;
    std::string strRecordsSpool;
    std::string strStation;
    std::string strOperator;
    std::string strSerial;
    std::string strSerialLayout;
    std::string strSerialCounter;
    std::string strSerialList;
    std::vector<std::string> vecPatches;
};

// The station's options: each text given wins over its key of section
// "production" of the settings file strSettingsPath; the serial number's
// source (--serial with --serial-list) is taken whole from one of them.
// Refused, naming the option or key, for a text that does not parse.
CResult<SStationOptions> ResolveStationOptions(const SStationTexts& given, const std::string& strSettingsPath);

// Whether the options ask anything of a station: records, or bytes of each board's own.
bool StationAsked(const SStationOptions& options);

// The SQLite file the records go to, which a run must not read; empty for
// none or a server.
std::string RecordsFileOf(const SStationOptions& options);
