#include "cli/CsvReport.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "text/Catalog.h"

std::string CsvField(const std::string& strField)
{
    if (strField.find_first_of(",\"\r\n") == std::string::npos)
        return strField;
    std::string strQuoted = "\"";
    for (const char c : strField) {
        if (c == '"')
            strQuoted += '"';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

std::string ReportHeader()
{
#ifdef _WIN32
    // Excel on a Chinese Windows reads a CSV without a byte-order mark in
    // code page 936. The mark goes with the header, so only into a new file,
    // never into the middle of one that is appended to.
    return "\xEF\xBB\xBFutc_time,port,usb_serial,file,file_sha256,result,bytes,seconds,retries\r\n";
#else
    return "utc_time,port,usb_serial,file,file_sha256,result,bytes,seconds,retries\r\n";
#endif
}

std::string ReportLine(const SReportRow& row)
{
    return fmt::format("{},{},{},{},{},{},{},{:.1f},{}\r\n", CsvField(row.strUtcTime), CsvField(row.strPort),
                       CsvField(row.strUsbSerial), CsvField(row.strFileName), CsvField(row.strFileSha256),
                       CsvField(row.strResult), row.nBytes, row.dSeconds, row.nRetries);
}

std::string UtcTimeNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

CResult<> AppendReportRow(const std::string& strPath, const SReportRow& row)
{
    return AppendWhole(strPath, ReportLine(row), ReportHeader());
}

CFailure NotAFileProblem(const std::string& strPath)
{
    return {text::TrFormat("the report {} is not a regular file: a FIFO, a terminal or a device cannot keep its rows",
                           strPath)};
}

CResult<> CheckReportPath(const std::string& strPath)
{
    // A kind that cannot be told is left to the open, which says why.
    const CResult<EPathKind> kind = PathKindOf(strPath);
    if (kind && *kind == EPathKind::kFolder)
        return CFailure {text::TrFormat("the report {} is a folder, not a file", strPath)};
    if (kind && *kind == EPathKind::kOther)
        return NotAFileProblem(strPath);
    // /proc/self/status opens for appending, and then keeps nothing.
    if (OnKernelFileSystem(strPath))
        return CFailure {text::TrFormat(
            "the report {} lies in a file system the kernel makes up (/proc, /sys), which keeps no rows", strPath)};
    return {};
}

const char* LineEndAfter(char cLast)
{
    return cLast == '\n' ? "" : cLast == '\r' ? "\n" : "\r\n";
}
