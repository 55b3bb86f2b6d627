#pragma once
// Writes small ELF executables for test fixtures: a file header, the
// program headers, then each segment's bytes. The fields a load reads sit
// where the format puts them, so that a test can spoil one with PutField.
#include <cstdint>
#include <string>
#include <vector>

struct SElfSegment {
    uint32_t nType = 1;  // PT_LOAD
    uint64_t nPhysical = 0;
    uint64_t nVirtual = 0;
    std::string strBytes;      // p_filesz bytes in the file
    uint64_t nMemoryTail = 0;  // p_memsz beyond them (.bss)
};

struct SElfShape {
    bool b64 = false;
    bool bBigEndian = false;
};

// Where the fields sit: the file header's e_phoff, e_phentsize and e_phnum,
// a program header's size and its p_offset, p_paddr and p_filesz.
struct SElfFieldPlaces {
    size_t nTableOffsetAt, nEntrySizeAt, nCountAt, nHeaderSize;
    size_t nEntrySize, nFileOffsetAt, nPhysicalAt, nFileSizeAt;
    int nWord;
};

inline SElfFieldPlaces ElfFieldPlaces(const SElfShape& shape)
{
    if (shape.b64)
        return {32, 54, 56, 64, 56, 8, 24, 32, 8};
    return {28, 42, 44, 52, 32, 4, 12, 16, 4};
}

// Puts nValue into nWidth bytes at nAt in the file's byte order.
inline void PutField(std::string& strFile, const SElfShape& shape, size_t nAt, int nWidth, uint64_t nValue)
{
    if (strFile.size() < nAt + static_cast<size_t>(nWidth))
        strFile.resize(nAt + static_cast<size_t>(nWidth), '\0');
    for (int i = 0; i < nWidth; ++i) {
        const int nShift = 8 * (shape.bBigEndian ? nWidth - 1 - i : i);
        strFile[nAt + static_cast<size_t>(i)] = static_cast<char>((nValue >> nShift) & 0xFF);
    }
}

// Where program header nIndex begins in a file ElfFile made.
inline size_t ElfEntryAt(const SElfShape& shape, size_t nIndex)
{
    const SElfFieldPlaces places = ElfFieldPlaces(shape);
    return places.nHeaderSize + nIndex * places.nEntrySize;
}

inline std::string ElfFile(const SElfShape& shape, const std::vector<SElfSegment>& vecSegments)
{
    const SElfFieldPlaces places = ElfFieldPlaces(shape);
    std::string strFile(places.nHeaderSize + vecSegments.size() * places.nEntrySize, '\0');
    strFile.replace(0, 4,
                    "\x7F"
                    "ELF");
    strFile[4] = shape.b64 ? 2 : 1;
    strFile[5] = shape.bBigEndian ? 2 : 1;
    strFile[6] = 1;                      // EI_VERSION
    PutField(strFile, shape, 16, 2, 2);  // ET_EXEC
    PutField(strFile, shape, 20, 4, 1);  // e_version
    PutField(strFile, shape, places.nTableOffsetAt, places.nWord, places.nHeaderSize);
    PutField(strFile, shape, places.nEntrySizeAt - 2, 2, places.nHeaderSize);  // e_ehsize
    PutField(strFile, shape, places.nEntrySizeAt, 2, places.nEntrySize);
    PutField(strFile, shape, places.nCountAt, 2, vecSegments.size());
    for (size_t i = 0; i < vecSegments.size(); ++i) {
        const SElfSegment& segment = vecSegments[i];
        const size_t nAt = ElfEntryAt(shape, i);
        PutField(strFile, shape, nAt, 4, segment.nType);
        PutField(strFile, shape, nAt + places.nFileOffsetAt, places.nWord, strFile.size());
        PutField(strFile, shape, nAt + places.nFileOffsetAt + places.nWord, places.nWord, segment.nVirtual);
        PutField(strFile, shape, nAt + places.nPhysicalAt, places.nWord, segment.nPhysical);
        PutField(strFile, shape, nAt + places.nFileSizeAt, places.nWord, segment.strBytes.size());
        PutField(strFile, shape, nAt + places.nFileSizeAt + places.nWord, places.nWord,
                 segment.strBytes.size() + segment.nMemoryTail);
        strFile += segment.strBytes;
    }
    return strFile;
}
