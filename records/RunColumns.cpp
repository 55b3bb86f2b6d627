#include "records/RunColumns.h"

namespace {

// INSERT of a whole record; on a run id the store holds already, the record
// replaces it where strWhere holds (but for a serial number it lacks).
std::string UpsertSql(char cMark, const std::string& strWhere)
{
    std::string strValues, strSet;
    int nValue = 0;
    for (std::string_view column : kRunColumns) {
        const std::string strColumn(column);
        strValues += (strValues.empty() ? "" : ", ") + std::string(1, cMark) + std::to_string(++nValue);
        if (column == "run_id")
            continue;
        std::string strNew = "excluded." + strColumn;
        if (column == "serial_number")
            strNew = "coalesce(excluded.serial_number, vantrel_runs.serial_number)";
        strSet += (strSet.empty() ? "" : ", ") + strColumn + " = " + strNew;
    }
    return "INSERT INTO vantrel_runs (" + RunColumnList() + ") VALUES (" + strValues +
           ") ON CONFLICT (run_id) DO UPDATE SET " + strSet + strWhere;
}

}  // namespace

std::string RunColumnList()
{
    std::string strList;
    for (std::string_view column : kRunColumns)
        strList += (strList.empty() ? "" : ", ") + std::string(column);
    return strList;
}

std::string RunBeginSql(char cMark)
{
    return UpsertSql(cMark, " WHERE vantrel_runs.outcome = ''");
}

std::string RunFinishSql(char cMark)
{
    return UpsertSql(cMark, "");
}
