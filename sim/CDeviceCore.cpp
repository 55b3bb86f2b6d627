/*
 * Simulates the device's side of the line without any I/O. Feed splits the incoming bytes into
 * frames by their first byte. HandleFrame counts each frame, applies the configured faults and
 * passes it to BuildIapReply or BuildFlashReply, which check its CRC or sum, carry out the command
 * on the memory and form the reply in m_abReply. Configure must run first (the constructor calls
 * it), since it builds the per-code status and fault tables that the hot path indexes. All flash
 * commands share one address pointer, m_nAddress: set-address loads it, and every write or read
 * advances it with wraparound.
 */
#include "sim/CDeviceCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "protocol/Checksums.h"

namespace {
// A frame's first byte: the IAP marker, or a flash command of its own.
enum EFrameStart : uint8_t { kMarker = 0xFE, kSetAddress = 0xC1, kWriteTwo = 0xC2, kWriteOne = 0xC3, kRead = 0xCA };
// An IAP frame's command, its second byte.
enum EIapCommand : uint8_t { kIdentify = 0x03, kEnter = 0x02, kQuery = 0xE3, kLeave = 0xEC };
// An IAP reply's status.
enum EIapStatus : uint8_t { kAccepted = 0x55, kRefused = 0xAA };
// IAP frames and IAP replies have the same shape: eight bytes, then a CRC-16 sent high byte first.
constexpr int kIapLength = 10;
// Every memory address is masked with this, so a run past the top continues at 0.
constexpr uint32_t kAddressMask = kSimMemorySize - 1;

// The whole frame length a first byte announces; 0 for a byte that starts nothing.
int FrameLength(uint8_t nFirst)
{
    // Each length includes a flash command's trailing sum byte: C1 carries three address bytes, C2
    // two data bytes, C3 one data byte, and CA one count byte.
    switch (nFirst) {
    case kMarker: return kIapLength;
    case kSetAddress: return 5;
    case kWriteTwo: return 4;
    case kWriteOne:
    case kRead: return 3;
    default: return 0;
    }
}

// An accepted flash status has C as its high nibble; NaturalFlashStatus builds it from the
// command's low nibble, so C3 is answered with C3.
bool FlashAccepted(uint8_t nStatus)
{
    return (nStatus & 0xF0) == 0xC0;
}

// Enter and leave carry a fixed key so that line noise cannot switch modes.
bool KeyMatches(const uint8_t* pFrame, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return pFrame[2] == a && pFrame[3] == b && pFrame[4] == c && pFrame[5] == d;
}

// A version as a reply carries it: three bytes, major first.
void PutVersion(uint8_t* pTo, const CSimVersion& version)
{
    pTo[0] = version.m_n1;
    pTo[1] = version.m_n2;
    pTo[2] = version.m_n3;
}
}  // namespace

CDeviceCore::CDeviceCore() : m_vecMemory(kSimMemorySize, 0xFF)
{
    Configure(CSimConfig());
}

void CDeviceCore::Configure(const CSimConfig& config)
{
    // Each per-code table is indexed by the frame's code: the IAP command for a marker frame, the
    // first byte otherwise. A value of -1 in m_anStatus keeps the natural status.
    m_appVersion = config.m_appVersion;
    m_fwVersion = config.m_fwVersion;
    m_anStatus.fill(-1);
    for (const auto& [nCode, nStatus] : config.m_mapStatus)
        m_anStatus[nCode] = nStatus;
    m_vecFaults = config.m_vecFaults;
    m_abFaulty.fill(false);
    for (const CSimFault& fault : m_vecFaults)
        m_abFaulty[fault.m_nCode] = true;
    m_vecRefused = config.m_vecRefusedWrites;
    // Refused addresses are masked and sorted so that WriteRefused can binary-search them.
    for (uint32_t& nAddress : m_vecRefused)
        nAddress &= kAddressMask;
    std::sort(m_vecRefused.begin(), m_vecRefused.end());
    m_mapCorrupt.clear();
    for (const CCorruptByte& corrupt : config.m_vecCorrupt)
        m_mapCorrupt[corrupt.m_nAddress & kAddressMask] = corrupt;
    m_nSilentAfter = config.m_nSilentAfter;
    m_bFlashNeedsIapMode = config.m_bFlashNeedsIapMode;
    m_bEraseOnEnter = config.m_bEraseOnEnter;
    m_bRecordFrames = config.m_bRecordFrames;
    m_bTrace = config.m_bTrace;
    m_bEcho = config.m_bEcho;
    // Occurrence counts restart here, so a fault numbered 1 hits the first matching frame after
    // this call.
    m_anSeen.fill(0);
    m_nSinceConfig = 0;
}

int CDeviceCore::Feed(const uint8_t* pData, int nLength, std::vector<uint8_t>& out)
{
    // A held reply goes out ahead of whatever the new bytes produce, and only when bytes actually
    // arrive; an empty feed keeps it held.
    if (nLength > 0 && !m_vecHeld.empty()) {
        out.insert(out.end(), m_vecHeld.begin(), m_vecHeld.end());
        m_vecHeld.clear();
    }
    int i = 0;
    while (i < nLength) {
        if (m_nHave == 0) {
            const int nNeed = FrameLength(pData[i]);
            if (nNeed == 0) {  // garbage: resync on the next byte
                if (m_bEcho && !m_bIapMode)
                    out.push_back(pData[i]);
                ++i;
                continue;
            }
            if (nLength - i >= nNeed) {  // whole frame in the buffer: no copy
                HandleFrame(pData + i, nNeed, out);
                i += nNeed;
                // A vanish fault stops parsing here; the unconsumed rest of pData is left to the
                // caller.
                if (m_bVanish)
                    return i;
                continue;
            }
            // Otherwise the frame is gathered in m_abFrame across calls: a 5-byte C1 frame
            // arriving as 3 bytes and then 2 is handled on the second call.
            m_nNeed = nNeed;
        }
        const int nTake = std::min(m_nNeed - m_nHave, nLength - i);
        std::memcpy(m_abFrame + m_nHave, pData + i, static_cast<size_t>(nTake));
        m_nHave += nTake;
        i += nTake;
        if (m_nHave == m_nNeed) {
            m_nHave = 0;
            HandleFrame(m_abFrame, m_nNeed, out);
            if (m_bVanish)
                return i;
        }
    }
    return i;
}

bool CDeviceCore::TakeVanishRequest()
{
    const bool bVanish = m_bVanish;
    m_bVanish = false;
    return bVanish;
}

void CDeviceCore::HandleFrame(const uint8_t* pFrame, int nLength, std::vector<uint8_t>& out)
{
    const uint8_t nCode = pFrame[0] == kMarker ? pFrame[1] : pFrame[0];
    ++m_nCommands;
    ++m_nSinceConfig;
    // Only flash writes are counted; an IAP frame whose command byte happens to equal C2 or C3 is
    // not, since its code differs from its first byte.
    if (nCode == pFrame[0] && (nCode == kWriteTwo || nCode == kWriteOne))
        ++m_nWriteCommands;
    // Occurrences are numbered from 1 per code, and the fault list is matched against that number.
    const int nOccurrence = ++m_anSeen[nCode];
    if (m_bRecordFrames) {
        m_vecFrameBytes.insert(m_vecFrameBytes.end(), pFrame, pFrame + nLength);
        m_vecFrameEnds.push_back(m_vecFrameBytes.size());
    }
    if (m_bTrace)
        Trace("rx", pFrame, nLength);
    // With m_nSilentAfter at 3, the first three frames since Configure are answered. Every later
    // frame is still counted and recorded but gets no reply. A negative value never hangs.
    if (m_nSilentAfter >= 0 && m_nSinceConfig > m_nSilentAfter) {
        if (m_bTrace)
            Trace("hung, no reply", nullptr, 0);
        return;
    }

    bool bRefuse = false, bMalformed = false, bBadCrc = false, bSilent = false, bHold = false, bLost = false;
    int nCut = -1, nGarbage = 0;
    // Several faults may hit the same frame: their flags combine, the last cut wins, and garbage
    // counts add up.
    if (m_abFaulty[nCode]) {
        for (const CSimFault& fault : m_vecFaults) {
            if (fault.m_nCode != nCode || fault.m_nOccurrence != nOccurrence)
                continue;
            switch (fault.m_eKind) {
            case EFaultKind::kRefuse: bRefuse = true; break;
            case EFaultKind::kMalformed: bMalformed = true; break;
            case EFaultKind::kBadCrc: bBadCrc = true; break;
            case EFaultKind::kSilent: bSilent = true; break;
            case EFaultKind::kCut: nCut = std::max(0, fault.m_nArg); break;
            case EFaultKind::kGarbage: nGarbage += std::max(0, fault.m_nArg); break;
            case EFaultKind::kVanish: m_bVanish = true; break;
            case EFaultKind::kHold: bHold = true; break;
            case EFaultKind::kLost: bLost = true; break;
            }
        }
    }
    // Vanish and lost return before any reply is built, so the command has no effect on memory or
    // mode.
    if (m_bVanish || bLost) {
        if (m_bTrace)
            Trace(bLost ? "lost, not carried out" : "vanish", nullptr, 0);
        return;
    }

    int nReply = pFrame[0] == kMarker ? BuildIapReply(pFrame, bRefuse, bMalformed)
                                      : BuildFlashReply(pFrame, nLength, bRefuse, bMalformed);
    // Only IAP replies carry a CRC. Flipping its low byte after the reply is built means the
    // command still takes effect.
    if (bBadCrc && pFrame[0] == kMarker)
        m_abReply[kIapLength - 1] ^= 0xFF;
    // Silent, cut and hold act after the command has run: the device has changed state, but the
    // host sees nothing, less, or the reply later.
    if (bSilent) {
        if (m_bTrace)
            Trace("silent, no reply", nullptr, 0);
        return;
    }
    if (nCut >= 0)
        nReply = std::min(nReply, nCut);
    if (bHold) {
        if (m_bTrace)
            Trace("held", m_abReply, nReply);
        m_vecHeld.assign(m_abReply, m_abReply + nReply);
        return;
    }
    // Garbage bytes go in front of the reply; the trace below finds them by counting back from the
    // end of out.
    out.insert(out.end(), static_cast<size_t>(nGarbage), kSimGarbageByte);
    out.insert(out.end(), m_abReply, m_abReply + nReply);
    if (m_bTrace) {
        if (nGarbage > 0)
            Trace("tx garbage", out.data() + out.size() - nReply - nGarbage, nGarbage);
        Trace("tx", m_abReply, nReply);
    }
}

int CDeviceCore::BuildIapReply(const uint8_t* pFrame, bool bRefuse, bool bMalformed)
{
    const uint8_t nCode = pFrame[1];
    uint8_t* r = m_abReply;
    std::memcpy(r, pFrame, 8);  // payload bytes the command does not define are echoed
    // The CRC covers the first eight bytes and is compared high byte first.
    const bool bCrcOk = Crc16(pFrame, 8) == ((pFrame[8] << 8) | pFrame[9]);

    // A bad CRC or an unknown command leaves the natural status refused.
    uint8_t nNatural = kRefused;
    if (bCrcOk) {
        switch (nCode) {
        case kIdentify:
            nNatural = kAccepted;
            PutVersion(r + 4, m_appVersion);
            break;
        case kQuery:
            nNatural = kAccepted;
            PutVersion(r + 2, m_fwVersion);
            break;
        case kEnter: nNatural = KeyMatches(pFrame, 0xAC, 0x01, 0x53, 0xFE) ? kAccepted : kRefused; break;
        case kLeave: nNatural = KeyMatches(pFrame, 0xFE, 0x53, 0x01, 0xAC) ? kAccepted : kRefused; break;
        default: break;
        }
    }
    // Precedence is: a refuse fault, then malformed (status 0), then a configured status. The
    // configured status applies only to a frame with a good CRC.
    uint8_t nStatus = nNatural;
    if (bRefuse)
        nStatus = kRefused;
    else if (bMalformed)
        nStatus = 0x00;
    else if (bCrcOk && m_anStatus[nCode] >= 0)
        nStatus = static_cast<uint8_t>(m_anStatus[nCode]);

    // A mode change needs both the natural and the final status to be accepted. So a refuse fault
    // blocks enter, and an override to accepted cannot make a wrong key enter.
    if (nNatural == kAccepted && nStatus == kAccepted) {
        if (nCode == kEnter) {
            m_bIapMode = true;
            if (m_bEraseOnEnter)
                std::fill(m_vecMemory.begin(), m_vecMemory.end(), uint8_t {0xFF});
        }
        if (nCode == kLeave) {
            m_bIapMode = false;
            ++m_nLeaves;
        }
    }
    // The CRC is recomputed over the reply so that it covers the final status.
    r[7] = nStatus;
    const uint16_t nCrc = Crc16(r, 8);
    r[8] = static_cast<uint8_t>(nCrc >> 8);
    r[9] = static_cast<uint8_t>(nCrc);
    return kIapLength;
}

uint8_t CDeviceCore::NaturalFlashStatus(const uint8_t* pFrame, int nLength) const
{
    // The checks run in order: the sum (the low byte of Sum8 over all but the last byte), then IAP
    // mode when required, then the refused addresses for the bytes a write would cover from the
    // current pointer.
    if ((Sum8(pFrame, nLength - 1) & 0xFF) != pFrame[nLength - 1])
        return kSimFlashRefused;
    if (m_bFlashNeedsIapMode && !m_bIapMode)
        return kSimFlashRefused;
    if (pFrame[0] == kWriteTwo && WriteRefused(m_nAddress, 2))
        return kSimFlashRefused;
    if (pFrame[0] == kWriteOne && WriteRefused(m_nAddress, 1))
        return kSimFlashRefused;
    // The accepted status puts the command's low nibble under C: C2 gives C2, and CA gives CA.
    return static_cast<uint8_t>(0xC0 | (pFrame[0] & 0x0F));
}

int CDeviceCore::BuildFlashReply(const uint8_t* pFrame, int nLength, bool bRefuse, bool bMalformed)
{
    const uint8_t nCode = pFrame[0];
    // The sum is checked again here because a configured status applies only to frames with a good
    // sum, whatever else refused them.
    const bool bSumOk = (Sum8(pFrame, nLength - 1) & 0xFF) == pFrame[nLength - 1];
    const uint8_t nNatural = NaturalFlashStatus(pFrame, nLength);
    uint8_t nStatus = nNatural;
    if (bRefuse)
        nStatus = kSimFlashRefused;
    else if (bMalformed)
        nStatus = kSimFlashMalformed;
    else if (bSumOk && m_anStatus[nCode] >= 0)
        nStatus = static_cast<uint8_t>(m_anStatus[nCode]);

    uint8_t* r = m_abReply;
    int n = 0;
    // The reply is laid out as status, then any read data, then the closing byte.
    r[n++] = nStatus;
    if (FlashAccepted(nNatural) && FlashAccepted(nStatus)) {
        switch (nCode) {
        // The address is three bytes, high byte first: 01 80 00 sets 0x018000.
        case kSetAddress: m_nAddress = (uint32_t {pFrame[1]} << 16) | (uint32_t {pFrame[2]} << 8) | pFrame[3]; break;
        case kWriteTwo:
        case kWriteOne:
            // The bytes between the command byte and the sum are stored, advancing and wrapping
            // the pointer.
            for (int i = 1; i < nLength - 1; ++i) {
                m_vecMemory[m_nAddress] = pFrame[i];
                m_nAddress = (m_nAddress + 1) & kAddressMask;
            }
            break;
        case kRead: {
            // A count of 0 reads 256 bytes, which together with the status and closing byte fills
            // kMaxReply exactly.
            const int nCount = pFrame[1] == 0 ? 256 : pFrame[1];
            for (int i = 0; i < nCount; ++i) {
                // ReadBack applies corruptions to the reply only; memory keeps the value that was
                // written.
                r[n++] = ReadBack(m_nAddress);
                m_nAddress = (m_nAddress + 1) & kAddressMask;
            }
            break;
        }
        default: break;
        }
    }
    r[n++] = kSimFlashClose;
    return n;
}

bool CDeviceCore::WriteRefused(uint32_t nAddress, int nCount) const
{
    // An empty list skips the per-byte search.
    if (m_vecRefused.empty())
        return false;
    for (int i = 0; i < nCount; ++i) {
        // A two-byte write at the top address checks that address and address 0.
        const uint32_t nAt = (nAddress + static_cast<uint32_t>(i)) & kAddressMask;
        if (std::binary_search(m_vecRefused.begin(), m_vecRefused.end(), nAt))
            return true;
    }
    return false;
}

uint8_t CDeviceCore::ReadBack(uint32_t nAddress) const
{
    const uint8_t nStored = m_vecMemory[nAddress];
    if (m_mapCorrupt.empty())
        return nStored;
    const auto it = m_mapCorrupt.find(nAddress);
    if (it == m_mapCorrupt.end())
        return nStored;
    // An invert entry flips the stored bits on every read; otherwise the configured value replaces
    // the stored one.
    return it->second.m_bInvert ? static_cast<uint8_t>(~nStored) : it->second.m_nValue;
}

std::vector<std::vector<uint8_t>> CDeviceCore::ReceivedFrames() const
{
    std::vector<std::vector<uint8_t>> vecFrames;
    vecFrames.reserve(m_vecFrameEnds.size());
    size_t nStart = 0;
    // The ends are offsets: frames of 10 and 3 bytes give ends 10 and 13, so the slices are [0,10)
    // and [10,13).
    for (size_t nEnd : m_vecFrameEnds) {
        vecFrames.emplace_back(m_vecFrameBytes.begin() + static_cast<std::ptrdiff_t>(nStart),
                               m_vecFrameBytes.begin() + static_cast<std::ptrdiff_t>(nEnd));
        nStart = nEnd;
    }
    return vecFrames;
}

void CDeviceCore::ClearReceivedFrames()
{
    m_vecFrameBytes.clear();
    m_vecFrameEnds.clear();
}

std::vector<uint8_t> CDeviceCore::ReadMemory(uint32_t nAddress, size_t nLength) const
{
    std::vector<uint8_t> vecData(nLength);
    for (size_t i = 0; i < nLength; ++i)
        vecData[i] = m_vecMemory[(nAddress + i) & kAddressMask];
    return vecData;
}

void CDeviceCore::WriteMemory(uint32_t nAddress, const uint8_t* pData, size_t nLength)
{
    for (size_t i = 0; i < nLength; ++i)
        m_vecMemory[(nAddress + i) & kAddressMask] = pData[i];
}

bool CDeviceCore::DumpMemory(const std::string& strPath, uint32_t nStart, uint32_t nLength) const
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    // The start is masked and the length capped at one full memory.
    nStart &= kAddressMask;
    nLength = std::min(nLength, kSimMemorySize);
    // A range running past the top wraps to address 0, as the device's pointer does.
    const uint32_t nFirst = std::min(nLength, kSimMemorySize - nStart);
    // Starting 16 bytes below the top with a length of 32 writes those 16 bytes first, then 16
    // bytes from address 0.
    file.write(reinterpret_cast<const char*>(m_vecMemory.data() + nStart), nFirst);
    file.write(reinterpret_cast<const char*>(m_vecMemory.data()), nLength - nFirst);
    file.close();
    // The stream state after close shows whether every write succeeded.
    return static_cast<bool>(file);
}

void CDeviceCore::Trace(const char* pWhat, const uint8_t* pData, int nLength) const
{
    // One fwrite per line keeps lines whole when other threads also write.
    char acLine[64 + 3 * (kMaxReply + 16)];
    int n = std::snprintf(acLine, sizeof(acLine), "vantrel-sim: %s", pWhat);
    // At most kMaxReply+8 bytes are shown, followed by " ...". The line buffer above is sized to
    // hold that.
    const int nShown = std::min(nLength, kMaxReply + 8);
    for (int i = 0; i < nShown; ++i)
        n += std::snprintf(acLine + n, sizeof(acLine) - static_cast<size_t>(n), " %02X", pData[i]);
    if (nShown < nLength)
        n += std::snprintf(acLine + n, sizeof(acLine) - static_cast<size_t>(n), " ...");
    acLine[n++] = '\n';
    std::fwrite(acLine, 1, static_cast<size_t>(n), stderr);
}
