/*
 * Writes one report row per port result of a download through AppendReportRow, every row stamped
 * with the same UTC time taken once before the loop. It stops at the first row that fails and
 * returns that failure.
 */
#include "cli/ReportRows.h"

#include "cli/CsvReport.h"

CResult<> AppendReportRows(const std::string& strReport, const std::string& strFile, const std::string& strSha256,
                           const std::vector<SPortResult>& results)
{
    const std::string strTime = UtcTimeNow();
    for (const SPortResult& result : results) {
        SReportRow row;
        row.strUtcTime = strTime;
        row.strPort = result.strPort;
        row.strUsbSerial = result.strUsbSerial;
        row.strFileName = strFile;
        row.strFileSha256 = strSha256;
        row.strResult = ResultClass(result);
        row.nBytes = result.nBytes;
        row.dSeconds = result.dSeconds;
        row.nRetries = result.nRetries;
        if (CResult<> appended = AppendReportRow(strReport, row); !appended)
            return appended;
    }
    return {};
}
