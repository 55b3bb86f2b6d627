#pragma once
// The lines of a text firmware file (HEX, S-record, ASC), read in large
// chunks from the file or taken from a text held in memory.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/FileSystem.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ReaderSupport.h"

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Hands out the lines of a file, read in large chunks, or of a text held in
// memory. A line ends at LF and loses one CR in front of it; it may be any
// length and hold any bytes.
class CLineReader {
public:
    // pKeep, when given, gets every byte read appended to it.
    CLineReader(CInputFile& file, std::string* pKeep)
        : m_pFile(&file), m_pKeep(pKeep), m_pBuffer(std::make_unique_for_overwrite<char[]>(kChunkSize)),
          m_pData(m_pBuffer.get())
    {}
    explicit CLineReader(std::string_view text) : m_pData(text.data()), m_nEnd(text.size()), m_bEndOfFile(true)
    {
        SkipByteOrderMark();
    }
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // 1: `line` holds the next line (valid until the next call); 0: end of
    // file; -1: the file could not be read. May throw std::bad_alloc when a
    // line is too long for the memory there is.
    int NextLine(std::string_view& line)
    {
        for (;;) {
            const char* pBegin = m_pData + m_nBegin;
            const char* pEnd = m_pData + m_nEnd;
            const char* pSearch = pBegin + m_nScanned;
            if (const auto* pLf =
                    static_cast<const char*>(std::memchr(pSearch, '\n', static_cast<size_t>(pEnd - pSearch)))) {
                const char* pLineEnd = (pLf > pBegin && pLf[-1] == '\r') ? pLf - 1 : pLf;
                line = std::string_view(pBegin, static_cast<size_t>(pLineEnd - pBegin));
                m_nBegin = static_cast<size_t>(pLf + 1 - m_pData);
                m_nScanned = 0;
                return 1;
            }
            m_nScanned = static_cast<size_t>(pEnd - pBegin);
            if (m_bEndOfFile) {
                if (pBegin == pEnd) {
                    return 0;
                }
                line = std::string_view(pBegin, static_cast<size_t>(pEnd - pBegin));
                m_nBegin = m_nEnd;
                m_nScanned = 0;
                return 1;
            }
            if (!Refill()) {
                return -1;
            }
        }
    }

private:
    static constexpr size_t kChunkSize = size_t {256} << 10;

    // Editors on Windows start a UTF-8 text with a byte-order mark; it is
    // invisible where a message shows the line, so it is no part of it.
    // Called once, when the text's first bytes are there.
    void SkipByteOrderMark()
    {
        if (std::string_view(m_pData + m_nBegin, m_nEnd - m_nBegin).starts_with(kByteOrderMark))
            m_nBegin += kByteOrderMark.size();
        m_bMarkLookedAt = true;
    }

    // Moves the unfinished line to the front, into a larger buffer if it
    // takes more than half of this one, and reads as much as fits.
    bool Refill()
    {
        const size_t nKept = m_nEnd - m_nBegin;
        if (nKept > m_nCapacity / 2) {
            auto pLarger = std::make_unique_for_overwrite<char[]>(m_nCapacity * 2);
            std::memcpy(pLarger.get(), m_pBuffer.get() + m_nBegin, nKept);
            m_pBuffer = std::move(pLarger);
            m_nCapacity *= 2;
        } else if (m_nBegin > 0) {
            std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBegin, nKept);
        }
        m_pData = m_pBuffer.get();
        m_nBegin = 0;
        m_nEnd = nKept;
        const long nRead = m_pFile->Read(m_pBuffer.get() + m_nEnd, m_nCapacity - m_nEnd);
        if (nRead < 0) {
            return false;
        }
        if (m_pKeep)
            m_pKeep->append(m_pBuffer.get() + m_nEnd, static_cast<size_t>(nRead));
        m_nEnd += static_cast<size_t>(nRead);
        m_bEndOfFile = nRead == 0;
        // A file is read in chunks far longer than the mark; the first one
        // holds it whole unless the file is shorter.
        if (!m_bMarkLookedAt)
            SkipByteOrderMark();
        return true;
    }

    CInputFile* m_pFile = nullptr;  // none for a text in memory
    std::string* m_pKeep = nullptr;
    size_t m_nCapacity = kChunkSize;
    std::unique_ptr<char[]> m_pBuffer;
    const char* m_pData = nullptr;  // the buffer, or the text in memory
    size_t m_nBegin = 0;            // first byte of the current, unfinished line
    size_t m_nEnd = 0;              // end of the bytes read so far
    size_t m_nScanned = 0;          // bytes after m_nBegin known to hold no LF
    bool m_bEndOfFile = false;
    bool m_bMarkLookedAt = false;
};

// Runs read(reader, image, log, args...) on the lines of the file at
// strPath; a file that cannot be opened fails without a log line.
template <typename TRead, typename... TArgs>
CResult<> LoadFileLines(const std::string& strPath, FirmwareImage& image, CLogSink& log, std::string* pBytesRead,
                        TRead read, const TArgs&... args)
{
    return LoadOpenFile(strPath, image, log, pBytesRead, [&](CInputFile& file) {
        CLineReader reader(file, pBytesRead);
        return read(reader, image, log, args...);
    });
}

// Runs read(reader, image, log, args...) on the lines of a text held in memory.
template <typename TRead, typename... TArgs>
CResult<> LoadTextLines(std::string_view text, FirmwareImage& image, CLogSink& log, TRead read, const TArgs&... args)
{
    return LoadWith(image, log, [&] {
        CLineReader reader(text);
        return read(reader, image, log, args...);
    });
}
