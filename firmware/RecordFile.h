#pragma once
// The loop the text formats of records (HEX, S-record) share: one record a
// line, applied to a block area, the file whole only with its end record.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "firmware/BlockArea.h"
#include "firmware/FirmwareReader.h"
#include "firmware/LineReader.h"
#include "firmware/ReaderSupport.h"
#include "text/Catalog.h"

// A text format of records, one a line, into a block area: what applies
// a record (with the state records leave for the ones after them), what
// marks the end record, what else shows a file whole when it comes last
// (may be null), and what the message calls them.
// The applier is a template argument, so that it is inlined into the loop
// over the lines, as HEX files of many megabytes want.
template <typename TState, CResult<> (*pApply)(std::string_view, int64_t, TState&, CBlockArea&, CLogSink&)>
CResult<> LoadRecords(CLineReader& reader, FirmwareImage& image, CLogSink& log, bool (*pIsEndRecord)(std::string_view),
                      bool (*pClosesWhenLast)(std::string_view), const char* pEndRecordName, bool bKeepBlank)
{
    TState state;
    CBlockArea area;
    int64_t nLine = 0;
    std::string_view line;
    int nRead = 0;
    // The last record, for a file that ends without an end record.
    int64_t nLastLine = 0;
    std::string strLastRecord;
    bool bEndRecord = false;
    bool bClosedByLast = false;
    while ((nRead = reader.NextLine(line)) > 0) {
        ++nLine;
        line = TrimWhiteSpace(line);
        if (line.empty()) {
            continue;
        }
        if (CResult<> applied = pApply(line, nLine, state, area, log); !applied)
            return applied;
        bClosedByLast = pClosesWhenLast && pClosesWhenLast(line);
        if (!bEndRecord) {
            bEndRecord = pIsEndRecord(line);
            nLastLine = nLine;
            strLastRecord.assign(line.substr(0, kShownFileTextBytes + 4));
        }
    }
    if (nRead < 0)
        return CannotRead(std::string(text::Tr("the file cannot be read")));
    // A file cut off at a line end reads like a whole one but for its end
    // record; records after that record are still placed.
    if (nLastLine > 0 && !bEndRecord && !bClosedByLast)
        return Refuse(log, text::TrFormat("{} missing after line {}: {}; the file may be cut off.",
                                          text::Tr(pEndRecordName), nLastLine, ShownFileText(strLastRecord)));
    area.CollectBlocks(image, bKeepBlank);
    return {};
}
