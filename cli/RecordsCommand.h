#pragma once
// `vantrel-cli records`: the records of runs that a store holds, listed or
// exported with filters, or summed up as the yield per file and station.
#include <string>

#include <CLI/CLI.hpp>

#include "cli/EarlyEnd.h"
#include "cli/RecordsOutput.h"
#include "records/RunRecord.h"

struct CRecordsCommand {
    std::string strRecords;  // the store; empty: Records= under [production] of the settings file
    std::string strIni;      // the settings file, or the dialog's
    SRecordFilter filter;
    ERecordsFormat format = ERecordsFormat::kText;
    std::string strOutput;  // empty: standard output
    bool bSummary = false;
};

CLI::App* SetUpRecords(CLI::App& app, CRecordsCommand& command);
int RunRecordsCommand(const CRecordsCommand& command, const CEarlyEnd& usage);
