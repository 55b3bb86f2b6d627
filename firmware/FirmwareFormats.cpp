// The table of firmware formats, the one place a format is named, and what
// reads it: which format a file's name chooses, the texts that list them,
// the look at a file before any device is touched.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "core/TextNumber.h"
#include "firmware/FirmwareReader.h"
#include "text/Catalog.h"

// Checks in a fixed order: what the path is, then whether it opens, then whether its name's ending
// chooses a format. A missing path gives kNotFound with no reason. Because the open comes before
// the name check, a file that cannot be opened is reported kUnreadable even when its ending is
// unknown. A file that opens but has an unknown ending gets kUnknownKind, with kind left kUnknown.
CFirmwareFileCheck CheckFirmwareFile(const std::string& strPath)
{
    CFirmwareFileCheck check;
    // Each early exit goes through this: it sets the problem and reason and returns a copy of
    // check, so one line both fills and returns it.
    const auto unreadable = [&](std::string strReason) {
        check.problem = EFileProblem::kUnreadable;
        check.strReason = std::move(strReason);
        return check;
    };
    const CResult<EPathKind> kind = PathKindOf(strPath);
    if (!kind)
        return unreadable(kind.Reason());
    switch (*kind) {
    case EPathKind::kMissing: check.problem = EFileProblem::kNotFound; return check;
    case EPathKind::kFolder: return unreadable(std::string(text::Tr("it is a folder")));
    case EPathKind::kOther: return unreadable(std::string(text::Tr("it is not a regular file")));
    case EPathKind::kRegularFile: break;
    }
    CInputFile file;
    if (const CResult<> opened = file.Open(strPath); !opened)
        return unreadable(opened.Reason());
    // kind is filled in only once the path is a regular file that opens.
    check.kind = FirmwareKindOf(strPath);
    if (check.kind == EFirmwareKind::kUnknown) {
        check.problem = EFileProblem::kUnknownKind;
        check.strReason = text::TrFormat("not a {} file", FirmwareEndingsText());
    }
    return check;
}

EFirmwareKind FirmwareKindOf(const std::string& strPath)
{
    // The same lookup by ending as FirmwareFormatOf, reduced to the kind; no ending matched gives
    // kUnknown.
    const SFirmwareFormat* pFormat = FirmwareFormatOf(strPath);
    return pFormat ? pFormat->kind : EFirmwareKind::kUnknown;
}

namespace {

// The record readers, as the table calls them: the ASC reader takes no
// options; the others leave out blank blocks unless the options keep them.
template <CResult<> (*pLoad)(const std::string&, FirmwareImage&, CLogSink&, std::string*, const SLoadOptions&)>
CResult<> LoadRecordFile(const std::string& strPath, const SLoadOptions& options, FirmwareImage& image, CLogSink& log,
                         std::string* pBytesRead)
{
    // Reorders the arguments to the table's shape: options move from last place to second. The
    // reader's own options argument then carries bKeepBlankBlocks through.
    return pLoad(strPath, image, log, pBytesRead, options);
}
template <CResult<> (*pLoad)(std::string_view, FirmwareImage&, CLogSink&, const SLoadOptions&)>
CResult<> LoadRecordText(std::string_view text, const SLoadOptions& options, FirmwareImage& image, CLogSink& log)
{
    return pLoad(text, image, log, options);
}
// The ASC reader takes no options, so they are dropped here and bKeepBlankBlocks has no effect on
// it; its table row says it leaves out no blank blocks.
CResult<> LoadAscFileOf(const std::string& strPath, const SLoadOptions&, FirmwareImage& image, CLogSink& log,
                        std::string* pBytesRead)
{
    return LoadAscFile(strPath, image, log, pBytesRead);
}
CResult<> LoadAscTextOf(std::string_view text, const SLoadOptions&, FirmwareImage& image, CLogSink& log)
{
    return LoadAscText(text, image, log);
}

// No ending is the end of another's, so the order is the one help texts
// list them in.
constexpr SFirmwareFormat kFormats[] = {
    {EFirmwareKind::kHex, "Intel HEX", {".hex"}, false, true, LoadRecordFile<LoadHexFile>, LoadRecordText<LoadHexText>},
    {EFirmwareKind::kAsc, "ASC", {".asc"}, false, false, LoadAscFileOf, LoadAscTextOf},
    {EFirmwareKind::kSrec,
     "Motorola S-record",
     {".srec", ".s19", ".s28", ".s37", ".mot"},
     false,
     true,
     LoadRecordFile<LoadSrecFile>,
     LoadRecordText<LoadSrecText>},
    {EFirmwareKind::kElf, "ELF", {".elf", ".axf"}, false, true, LoadElfFile, LoadElfText},
    {EFirmwareKind::kBin, TR_NOOP("raw binary"), {".bin"}, true, true, LoadBinFile, LoadBinText},
};

}  // namespace

std::span<const SFirmwareFormat> FirmwareFormats()
{
    return kFormats;
}

const SFirmwareFormat* FirmwareFormatOf(const std::string& strPath)
{
    // Walks the formats in table order and each one's ending slots, and returns the first whose
    // ending matches the end of the path in any case. For example, "FW.S19" matches ".s19" and
    // chooses the S-record row. Null slots read as empty and are skipped, and a path shorter than
    // an ending cannot match it.
    for (const SFirmwareFormat& format : kFormats) {
        for (const char* pEnding : format.endings) {
            const std::string_view ending = pEnding ? pEnding : "";
            if (!ending.empty() && strPath.size() >= ending.size() &&
                EqualsNoCase(std::string_view(strPath).substr(strPath.size() - ending.size()), ending))
                return &format;
        }
    }
    return nullptr;
}

namespace {

// "a, b or c".
std::string ListText(const std::vector<std::string>& vecItems)
{
    // Joins every item but the last with ", " and adds the last with a translated "or". For
    // example, {".hex", ".asc", ".bin"} builds ".hex, .asc" here and gives ".hex, .asc or .bin".
    std::string strText;
    for (size_t i = 0; i < vecItems.size(); ++i) {
        if (i + 1 < vecItems.size())
            strText += (i == 0 ? "" : ", ") + vecItems[i];
    }
    // With fewer than two items there is no "or": one item comes back alone and none gives an
    // empty text.
    if (vecItems.size() < 2)
        return vecItems.empty() ? strText : vecItems[0];
    return text::TrFormat("{} or {}", strText, vecItems.back());
}

// The endings of one format, as given: ".srec, .s19" or "*.srec *.s19".
std::string EndingsOf(const SFirmwareFormat& format, const char* pPrefix, const char* pSeparator)
{
    // The separator goes only before the second and later endings, and null slots are skipped. For
    // example, the S-record row with prefix "*" and separator " " gives "*.srec *.s19 *.s28 *.s37
    // *.mot".
    std::string strText;
    for (const char* pEnding : format.endings) {
        if (pEnding)
            strText += (strText.empty() ? "" : pSeparator) + std::string(pPrefix) + pEnding;
    }
    return strText;
}

}  // namespace

std::string FirmwareEndingsText(bool (*pTakes)(EFirmwareKind))
{
    std::vector<std::string> vecEndings;
    for (const SFirmwareFormat& format : kFormats) {
        // A null pTakes takes every format.
        if (pTakes && !pTakes(format.kind))
            continue;
        for (const char* pEnding : format.endings) {
            if (pEnding)
                vecEndings.emplace_back(pEnding);
        }
    }
    return ListText(vecEndings);
}

std::string FirmwareFormatsText()
{
    std::vector<std::string> vecNames;
    for (const SFirmwareFormat& format : kFormats)
        vecNames.push_back(fmt::format("{} ({})", text::Tr(format.pName), EndingsOf(format, "", ", ")));
    return ListText(vecNames);
}

std::string FirmwarePatternsText()
{
    std::string strText;
    for (const SFirmwareFormat& format : kFormats) {
        // One space goes between formats, as EndingsOf puts one between endings, so all the
        // patterns read as a single space-separated list.
        if (!strText.empty())
            strText += ' ';
        strText += EndingsOf(format, "*", " ");
    }
    return strText;
}

bool FirmwareNeedsAddress(const std::string& strPath)
{
    // A name that chooses no format gives false.
    const SFirmwareFormat* pFormat = FirmwareFormatOf(strPath);
    return pFormat && pFormat->bNeedsAddress;
}
