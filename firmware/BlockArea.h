#pragma once
// The image the readers of records and segments (HEX, S-record, ELF) build:
// the bytes they give placed at their addresses, then cut into whole
// 16-byte blocks aligned to 16, 0xFF where no byte is given.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/ReaderSupport.h"

// The work area: one byte per 24-bit address, in 4 KiB pages made when a
// record first writes to them, so that a load costs what its data covers and
// not the 16 MiB the addresses could reach. Each byte is held XOR 0xFF, so
// that a page made zeroed already reads as erased. Each 16-byte block of a
// page has a mask of the bytes records gave.
class CBlockArea {
public:
    CBlockArea() : m_pages(kHexAreaSize / kPageSize) {}

    // Makes the pages of bytes nAddress to nAddress + nCount - 1 (inside the
    // area) that are not there yet, and marks those bytes given; false when
    // memory runs out.
    bool Give(uint32_t nAddress, int32_t nCount)
    {
        if (nCount <= 0)
            return true;
        const uint32_t nEnd = nAddress + static_cast<uint32_t>(nCount);
        for (uint32_t nPage = nAddress / kPageSize; nPage <= (nEnd - 1) / kPageSize; ++nPage) {
            if (!m_pages[nPage]) {
                m_pages[nPage].reset(new (std::nothrow) SPage());
                if (!m_pages[nPage])
                    return false;
            }
        }
        // A record gives a run of bytes: one mask per block it touches.
        for (uint32_t nAt = nAddress; nAt < nEnd;) {
            const uint32_t nBlock = nAt & ~uint32_t {kMaxBlockLength - 1};
            const uint32_t nTo = std::min(nEnd, nBlock + kMaxBlockLength);
            const uint32_t nMask = ((uint32_t {1} << (nTo - nBlock)) - 1) & ~((uint32_t {1} << (nAt - nBlock)) - 1);
            m_pages[nAt / kPageSize]->given[nAt % kPageSize / kMaxBlockLength] |= static_cast<uint16_t>(nMask);
            nAt = nTo;
        }
        return true;
    }
    // Only after Give for the address.
    void Put(uint32_t nAddress, uint8_t nByte)
    {
        m_pages[nAddress / kPageSize]->bytes[nAddress % kPageSize] = nByte ^ kErased;
    }

    // Every 16-byte block that records gave a byte of, in address order,
    // but those that hold only 0xFF unless bKeepBlank.
    void CollectBlocks(FirmwareImage& image, bool bKeepBlank) const
    {
        size_t nBlocks = 0;
        ForEachBlock(bKeepBlank, [&](size_t, const uint8_t*, uint16_t) { ++nBlocks; });
        image.reserve(nBlocks);
        ForEachBlock(bKeepBlank, [&](size_t nAddress, const uint8_t* pBytes, uint16_t nGiven) {
            FirmwareBlock& block = image.emplace_back();
            block.address = static_cast<int32_t>(nAddress);
            block.length = kMaxBlockLength;
            block.given = nGiven;
            uint64_t halves[2];
            std::memcpy(halves, pBytes, sizeof halves);
            halves[0] = ~halves[0];
            halves[1] = ~halves[1];
            std::memcpy(block.data, halves, sizeof halves);
        });
    }

private:
    static constexpr size_t kPageSize = 4096;
    struct SPage {
        uint8_t bytes[kPageSize];
        uint16_t given[kPageSize / kMaxBlockLength];
    };

    template <typename F>
    void ForEachBlock(bool bKeepBlank, F&& onBlock) const
    {
        for (size_t nPage = 0; nPage < m_pages.size(); ++nPage) {
            const SPage* pPage = m_pages[nPage].get();
            if (!pPage)
                continue;
            for (size_t nBlock = 0; nBlock < kPageSize / kMaxBlockLength; ++nBlock) {
                const uint16_t nGiven = pPage->given[nBlock];
                const uint8_t* pBytes = pPage->bytes + nBlock * kMaxBlockLength;
                uint64_t halves[2];
                std::memcpy(halves, pBytes, sizeof halves);
                if (nGiven != 0 && (bKeepBlank || (halves[0] | halves[1]) != 0))
                    onBlock(nPage * kPageSize + nBlock * kMaxBlockLength, pBytes, nGiven);
            }
        }
    }

    std::vector<std::unique_ptr<SPage>> m_pages;
};
