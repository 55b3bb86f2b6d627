// The ASC reader: "@address" lines and one byte a line, "//" and ";"
// comments; the format has no errors of its own.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/TextNumber.h"
#include "firmware/FirmwareReader.h"
#include "firmware/LineReader.h"
#include "firmware/ReaderSupport.h"
#include "text/Catalog.h"

namespace {

// Cuts `text` before the first occurrence of `marker`, if any.
std::string_view CutAt(std::string_view text, std::string_view marker)
{
    const size_t nPos = text.find(marker);
    return nPos == std::string_view::npos ? text : text.substr(0, nPos);
}

// Bytes of ASC data lines waiting to become one block.
class CAscPending {
public:
    explicit CAscPending(FirmwareImage& image) : m_image(image) {}

    int Count() const { return m_nCount; }

    void Add(uint8_t nByte) { m_arrData[static_cast<size_t>(m_nCount++)] = nByte; }

    // The pending bytes end at nLastAddress.
    void Flush(uint32_t nLastAddress)
    {
        FirmwareBlock& block = m_image.emplace_back();
        block.address = static_cast<int32_t>(nLastAddress - static_cast<uint32_t>(m_nCount) + 1);
        block.length = m_nCount;
        std::memcpy(block.data, m_arrData.data(), static_cast<size_t>(m_nCount));
        m_nCount = 0;
    }

private:
    FirmwareImage& m_image;
    std::array<uint8_t, kMaxBlockLength> m_arrData {};
    int m_nCount = 0;
};

CResult<> LoadAsc(CLineReader& reader, FirmwareImage& image, CLogSink& log)
{
    uint32_t nCurrent = 0;
    uint32_t nLast = 0xFFFFFFFF;
    CAscPending pending(image);
    std::string_view line;
    int nRead = 0;
    int64_t nLine = 0;
    while ((nRead = reader.NextLine(line)) > 0) {
        ++nLine;
        line = TrimWhiteSpace(CutAt(CutAt(line, "//"), ";"));
        if (line.empty()) {
            continue;
        }
        // Read as one line, such a file would give its first byte alone.
        if (HoldsCr(line))
            return RefuseCrOnlyLines(nLine, log);
        if (line.front() == '@') {
            while (!line.empty() && line.front() == '@') {
                line.remove_prefix(1);
            }
            nCurrent = ParseHex(line);
            continue;
        }
        // A block ends when full, at a 16-byte boundary, or where the
        // addresses stop running on.
        if (pending.Count() > 0 &&
            (pending.Count() % kMaxBlockLength == 0 || (nCurrent & 0xF) == 0 || nCurrent != nLast + 1)) {
            pending.Flush(nLast);
        }
        pending.Add(static_cast<uint8_t>(ParseHex(line)));
        nLast = nCurrent;
        ++nCurrent;
    }
    if (nRead < 0)
        return CannotRead(std::string(text::Tr("the file cannot be read")));
    if (pending.Count() > 0) {
        pending.Flush(nLast);
    }
    return {};
}

}  // namespace

CResult<> LoadAscFile(const std::string& strPath, FirmwareImage& image, CLogSink& log, std::string* pBytesRead)
{
    return LoadFileLines(strPath, image, log, pBytesRead, LoadAsc);
}

CResult<> LoadAscText(std::string_view text, FirmwareImage& image, CLogSink& log)
{
    return LoadTextLines(text, image, log, LoadAsc);
}
