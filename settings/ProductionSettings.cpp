/*
 * Fills SProductionSettings from section production, one key per field, each value exactly as
 * IniReadString returns it, so a missing key leaves its field empty.
 */
#include "settings/ProductionSettings.h"

SProductionSettings ReadProductionSettings(const CProfileFile& profile)
{
    // Binds profile and section once, so each read below names only its key.
    const auto read = [&profile](const char* pKey) { return profile.IniReadString(kProductionSection, pKey); };
    SProductionSettings settings;
    settings.strRecords = read("Records");
    settings.strRecordsSpool = read("RecordsSpool");
    settings.strStation = read("Station");
    settings.strOperator = read("Operator");
    settings.strSerial = read("Serial");
    settings.strSerialLayout = read("SerialLayout");
    settings.strSerialCounter = read("SerialCounter");
    settings.strSerialList = read("SerialList");
    settings.strPatch = read("Patch");
    return settings;
}
