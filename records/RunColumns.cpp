#include "records/RunColumns.h"

namespace {

// INSERT of a whole record; on a run id the store holds already, each column
// takes the new value (excluded.X) where strWhere holds.
std::string UpsertSql(char cMark, const std::string& strWhere, bool bKeepTakenData)
{
    std::string strValues, strSet;
    int nValue = 0;
    for (std::string_view column : kRunColumns) {
        const std::string strColumn(column);
        strValues += (strValues.empty() ? "" : ", ") + std::string(1, cMark) + std::to_string(++nValue);
        if (column == "run_id")
            continue;
        std::string strNew = "excluded." + strColumn;
        // The number TakeSerial marked spent by this run stays in its
        // record whatever a later write of the record holds.
        if (column == "serial_number")
            strNew = "coalesce(excluded.serial_number, vantrel_runs.serial_number)";
        else if (column == "board_data" && bKeepTakenData)
            strNew = "CASE excluded.board_data WHEN '' THEN vantrel_runs.board_data ELSE excluded.board_data END";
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
    return UpsertSql(cMark, " WHERE vantrel_runs.outcome = ''", true);
}

std::string RunFinishSql(char cMark)
{
    return UpsertSql(cMark, "", false);
}
