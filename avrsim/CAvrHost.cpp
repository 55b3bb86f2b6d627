#include "avrsim/CAvrHost.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_hex.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>
}

#include "sim/PseudoTerminal.h"
#include "sim/WritableFile.h"

namespace {
// Data-space addresses of the ATmega328P registers the host looks at.
constexpr uint16_t kSpmcsr = 0x57;
constexpr uint8_t kSelfProgramEnable = 0x01;
constexpr uint8_t kPageErase = 0x02;
constexpr uint8_t kPageWrite = 0x04;
constexpr uint16_t kUcsr0a = 0xC0;
constexpr uint16_t kUcsr0b = 0xC1;
constexpr uint16_t kUbrr0l = 0xC4;
constexpr uint16_t kUbrr0h = 0xC5;
constexpr uint8_t kDoubleSpeed = 0x02;  // U2X0
constexpr uint8_t kReceiverOn = 0x10;   // RXEN0
constexpr uint16_t kMcucr = 0x55;
constexpr uint8_t kVectorsInBoot = 0x02;  // IVSEL
constexpr uint32_t kVectorTableEnd = 26 * 4;

// simavr erases and writes a page at once; the chip takes 3.7 to 4.5 ms for
// each, the CPU running on in the boot section. The typical time is kept, so
// that what arrives meanwhile fills the firmware's buffer as it would.
constexpr double kSpmSeconds = 0.0041;
// Slices of simulated time between looks at the line: 1 ms.
constexpr uint64_t kSliceCycles = CAvrHost::kFrequency / 1000;
// The most the host keeps for a line nobody reads; more is dropped, oldest first.
constexpr size_t kMaxPending = 64 * 1024;

// simavr reports through this: errors go to standard error, its chatter
// (each ELF section loaded, each page written) nowhere.
void QuietLogger(avr_t*, const int nLevel, const char* pFormat, va_list args)
{
    if (nLevel <= LOG_ERROR)
        std::vfprintf(stderr, pFormat, args);
}

// An ELF as simavr's reader gives it, with the buffers it allocated.
struct CElfFirmware {
    elf_firmware_t m_firmware {};
    CElfFirmware() = default;
    CElfFirmware(const CElfFirmware&) = delete;
    CElfFirmware& operator=(const CElfFirmware&) = delete;
    ~CElfFirmware()
    {
        std::free(m_firmware.flash);
        std::free(m_firmware.eeprom);
        std::free(m_firmware.fuse);
        std::free(m_firmware.lockbits);
        for (uint32_t i = 0; m_firmware.symbol && i < m_firmware.symbolcount; ++i)
            std::free(m_firmware.symbol[i]);
        std::free(m_firmware.symbol);
    }
};
// The chunks of an Intel HEX file: their data, then the array.
struct CFreeChunks {
    void operator()(ihex_chunk_p p) const
    {
        free_ihex_chunks(p);
        std::free(p);
    }
};

bool ReadWholeFile(const std::string& strPath, std::vector<uint8_t>& vecData)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return false;
    vecData.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

std::string NotAFile(const struct stat& info)
{
    return S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
}

// An input file that is there and is a file, so that what is said about it
// is about its content; "--boot PATH: reason" when not.
CResult<> CheckInputFile(const char* pOption, const std::string& strPath)
{
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0) {
        const int nError = errno;
        return CFailure {std::string(pOption) + " " + strPath + ": " + std::strerror(nError)};
    }
    if (!S_ISREG(info.st_mode))
        return CFailure {std::string(pOption) + " " + strPath + ": " + NotAFile(info)};
    return {};
}

// What a bootloader that is no ELF was given as, from its first bytes;
// empty for an ELF.
std::string NotAnElf(const std::string& strPath)
{
    char acStart[4] = {};
    std::ifstream file(strPath, std::ios::binary);
    file.read(acStart, sizeof acStart);
    if (file.gcount() == 0)
        return strPath + ": an empty file, not the bootloader's ELF";
    if (acStart[0] == ':')
        return strPath + ": an Intel HEX file; the bootloader is needed as its ELF, which says where it is linked";
    if (file.gcount() < 4 || std::memcmp(acStart,
                                         "\x7f"
                                         "ELF",
                                         4) != 0)
        return strPath + ": not a firmware ELF";
    return {};
}

std::string Hex(uint32_t nValue)
{
    char acText[16];
    std::snprintf(acText, sizeof acText, "0x%04X", nValue);
    return acText;
}
}  // namespace

CAvrHost::CAvrHost() = default;

CAvrHost::~CAvrHost()
{
    if (m_pAvr) {
        avr_terminate(m_pAvr);
        std::free(m_pAvr);  // the core simavr copied for us; terminate keeps it
    }
    if (m_bLinkMade)
        RemoveLineLink(m_strSlavePath, m_options.m_strLink);
}

CResult<> CAvrHost::Start(const CAvrHostOptions& options)
{
    m_options = options;
    // Every file is looked at before the device is made: nothing is written
    // when one of them is refused.
    if (CResult<> boot = CheckInputFile("--boot", m_options.m_strBoot); !boot)
        return boot;
    if (CResult<> app = m_options.m_strApp.empty() ? CResult<>() : CheckInputFile("--app", m_options.m_strApp); !app)
        return app;
    const CResult<std::vector<uint8_t>> flash = ReadFlash();
    if (!flash)
        return flash.Failure();
    const std::vector<uint8_t>& vecFlash = *flash;
    avr_global_logger_set(QuietLogger);
    m_pAvr = avr_make_mcu_by_name("atmega328p");
    if (!m_pAvr)
        return CFailure {"simavr has no atmega328p"};
    avr_init(m_pAvr);
    m_pAvr->frequency = kFrequency;
    m_pAvr->log = LOG_ERROR;  // not a line per page written

    // The flash file's content first (none: a new chip, all erased), then
    // what is burned over it: the bootloader always, the application when
    // given.
    if (!vecFlash.empty())
        std::memcpy(m_pAvr->flash, vecFlash.data(), kFlashSize);
    if (CResult<> boot = LoadBoot(m_options.m_strBoot); !boot)
        return boot;
    if (CResult<> app = m_options.m_strApp.empty() ? CResult<>() : LoadApp(m_options.m_strApp); !app)
        return app;
    m_pAvr->codeend = m_pAvr->flashend;
    // BOOTRST programmed: the reset vector is the boot section's start.
    m_pAvr->reset_pc = kBootStart;
    avr_reset(m_pAvr);
    m_pAvr->pc = kBootStart;

    uint32_t nFlags = 0;  // no console echo, no sleeping while the firmware polls
    avr_ioctl(m_pAvr, AVR_IOCTL_UART_SET_FLAGS('0'), &nFlags);
    m_pInput = avr_io_getirq(m_pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(m_pAvr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), OnOutput, this);
    avr_register_io_write(m_pAvr, kSpmcsr, OnSpmControl, this);
    avr_cycle_timer_register(m_pAvr, CharacterCycles(), OnCharacterTime, this);

    if (CResult<> line = OpenPseudoTerminal(m_master, m_slave, m_strSlavePath, true); !line)
        return line;
    if (!m_options.m_strLink.empty()) {
        if (CResult<> link = MakeLineLink(m_strSlavePath, m_options.m_strLink); !link)
            return link;
        m_bLinkMade = true;
    }
    return {};
}

CResult<std::vector<uint8_t>> CAvrHost::ReadFlash()
{
    std::vector<uint8_t> vecFlash;
    if (m_options.m_strFlash.empty())
        return vecFlash;
    const std::string strName = "--flash " + m_options.m_strFlash;
    // Written through a link to it, not over the link.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(m_options.m_strFlash, error);
    m_strFlashFile = error ? m_options.m_strFlash : file.string();
    struct stat info {};
    if (::stat(m_strFlashFile.c_str(), &info) != 0) {
        if (const int nError = errno; nError != ENOENT)
            return CFailure {strName + ": " + std::strerror(nError)};
    } else if (!S_ISREG(info.st_mode)) {
        return CFailure {strName + ": " + NotAFile(info)};
    } else if (!m_options.m_bNewFlash) {
        // Anything else is somebody's file, whose bytes would be cut or
        // padded when the flash is written back.
        if (info.st_size != kFlashSize)
            return CFailure {strName + ": " + std::to_string(info.st_size) + " bytes, where a flash file has " +
                             std::to_string(kFlashSize) +
                             "; left as it is (--new-flash replaces it with an erased flash)"};
        if (!ReadWholeFile(m_strFlashFile, vecFlash) || vecFlash.size() != kFlashSize) {
            const int nError = errno;
            return CFailure {strName + ": cannot be read: " + std::strerror(nError)};
        }
    }
    if (const CResult<> writable = CanWriteFile(m_strFlashFile, true); !writable)
        return CFailure {strName + ": cannot be written at the end: " + writable.Reason()};
    return vecFlash;
}

CResult<> CAvrHost::LoadBoot(const std::string& strPath)
{
    if (std::string strNotElf = NotAnElf(strPath); !strNotElf.empty())
        return CFailure {std::move(strNotElf)};
    const auto pElf = std::make_unique<CElfFirmware>();
    const elf_firmware_t& firmware = pElf->m_firmware;
    if (elf_read_firmware(strPath.c_str(), &pElf->m_firmware) != 0 || !firmware.flash)
        return CFailure {strPath + ": not a firmware ELF"};
    const uint32_t nBase = firmware.flashbase;
    const uint32_t nSize = firmware.flashsize;
    if (nBase < kBootStart || nBase + nSize > kFlashSize)
        return CFailure {strPath + ": not linked into the boot section (0x7000 to 0x7FFF)"};
    std::memcpy(m_pAvr->flash + nBase, firmware.flash, nSize);
    return {};
}

CResult<> CAvrHost::LoadApp(const std::string& strPath)
{
    ihex_chunk_p pRead = nullptr;
    const int nChunks = read_ihex_chunks(strPath.c_str(), &pRead);
    const std::unique_ptr<ihex_chunk_t, CFreeChunks> chunks(pRead);
    // simavr's reader stops at the first line it cannot take and gives what
    // it had: a file with no data counts as unreadable.
    if (nChunks <= 0)
        return CFailure {strPath + ": not an Intel HEX file with data"};
    for (int i = 0; i < nChunks; ++i) {
        const ihex_chunk_t& chunk = chunks.get()[i];
        const uint32_t nEnd = chunk.baseaddr + chunk.size;
        if (nEnd > kFlashSize)
            return CFailure {strPath + ": has data up to " + Hex(nEnd - 1) +
                             ", beyond the 32 KiB flash (0x0000 to 0x7FFF)"};
        if (nEnd > kBootStart)
            return CFailure {strPath + ": reaches into the boot section (0x7000 to 0x7FFF)"};
    }
    for (int i = 0; i < nChunks; ++i)
        std::memcpy(m_pAvr->flash + chunks.get()[i].baseaddr, chunks.get()[i].data, chunks.get()[i].size);
    return {};
}

CResult<> CAvrHost::SaveFlash() const
{
    if (m_options.m_strFlash.empty() || !m_pAvr)
        return {};
    // A new file renamed over the old, so a kill mid-write leaves one whole.
    const std::string strTemporary = m_strFlashFile + ".new";
    {
        std::ofstream file(strTemporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(m_pAvr->flash), kFlashSize);
        file.close();
        if (!file)
            return CFailure {strTemporary + ": cannot be written"};
    }
    if (std::rename(strTemporary.c_str(), m_strFlashFile.c_str()) != 0) {
        const int nError = errno;
        return CFailure {m_strFlashFile + ": " + std::strerror(nError)};
    }
    return {};
}

uint64_t CAvrHost::Cycles() const
{
    return m_pAvr ? m_pAvr->cycle : 0;
}

uint64_t CAvrHost::CharacterCycles() const
{
    // Eleven bit times at the rate UBRR0 and U2X0 give: start, eight data,
    // stop, and the one more that simavr's UART counts per byte, so that it
    // has taken each byte before the next comes.
    const uint8_t* d = m_pAvr->data;
    const uint64_t nUbrr = ((d[kUbrr0h] & 0x0F) << 8 | d[kUbrr0l]) + 1;
    const uint64_t nPerBit = (d[kUcsr0a] & kDoubleSpeed) ? 8 : 16;
    return 11 * nPerBit * nUbrr;
}

void CAvrHost::OnOutput(avr_irq_t*, uint32_t nValue, void* pParam)
{
    auto* pHost = static_cast<CAvrHost*>(pParam);
    pHost->m_vecToHost.push_back(static_cast<uint8_t>(nValue));
}

uint64_t CAvrHost::OnCharacterTime(avr_t* pAvr, uint64_t nWhen, void* pParam)
{
    // One byte per character time reaches the UART, as the line delivers
    // them: simavr's own receive queue never fills, so what bounds sending
    // ahead is the firmware's buffer. A receiver that is off loses the byte.
    auto* pHost = static_cast<CAvrHost*>(pParam);
    if (!pHost->m_dqToDevice.empty()) {
        const uint8_t nByte = pHost->m_dqToDevice.front();
        pHost->m_dqToDevice.pop_front();
        if (pAvr->data[kUcsr0b] & kReceiverOn)
            avr_raise_irq(pHost->m_pInput, nByte);
        else
            ++pHost->m_nLost;
    }
    return nWhen + pHost->CharacterCycles();
}

void CAvrHost::OnSpmControl(avr_t*, uint16_t, uint8_t nValue, void* pParam)
{
    // Called after simavr's own handler of the register, which stores it.
    auto* pHost = static_cast<CAvrHost*>(pParam);
    if ((nValue & kSelfProgramEnable) && (nValue & (kPageErase | kPageWrite)))
        pHost->m_bSpmPending = true;
}

void CAvrHost::AfterInstruction()
{
    // simavr clears SELFPRGEN as its spm erases or writes the page at once;
    // from then on the operation is busy, as SPMCSR shows, until its time
    // is over.
    if (!m_bSpmPending || (m_pAvr->data[kSpmcsr] & kSelfProgramEnable))
        return;
    m_bSpmPending = false;
    m_pAvr->data[kSpmcsr] |= kSelfProgramEnable;
    avr_cycle_timer_register(m_pAvr, static_cast<uint64_t>(kSpmSeconds * kFrequency), OnSpmDone, this);
}

uint64_t CAvrHost::OnSpmDone(avr_t* pAvr, uint64_t, void*)
{
    pAvr->data[kSpmcsr] &= static_cast<uint8_t>(~kSelfProgramEnable);
    return 0;
}

void CAvrHost::PumpLine()
{
    uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master.Get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_dqToDevice.insert(m_dqToDevice.end(), buffer, buffer + n);
    }
    if (m_dqToDevice.size() > kMaxPending)
        m_dqToDevice.erase(m_dqToDevice.begin(),
                           m_dqToDevice.begin() + static_cast<std::ptrdiff_t>(m_dqToDevice.size() - kMaxPending));
    size_t nSent = 0;
    while (nSent < m_vecToHost.size()) {
        const ssize_t n = ::write(m_master.Get(), m_vecToHost.data() + nSent, m_vecToHost.size() - nSent);
        if (n <= 0)
            break;
        nSent += static_cast<size_t>(n);
    }
    m_vecToHost.erase(m_vecToHost.begin(), m_vecToHost.begin() + static_cast<std::ptrdiff_t>(nSent));
    if (m_vecToHost.size() > kMaxPending)
        m_vecToHost.erase(m_vecToHost.begin(), m_vecToHost.end() - static_cast<std::ptrdiff_t>(kMaxPending));
}

bool CAvrHost::ResetHeld() const
{
    std::ifstream file(m_options.m_strResetFile);
    char cState = 0;
    file >> cState;  // white space before it does not count
    return file && cState == '1';
}

bool CAvrHost::StayHeld()
{
    if (!ResetHeld())
        return false;
    if (!m_bHeld) {
        m_bHeld = true;
        m_bHostSendingTold = false;
        // Bytes on their way to a chip going into reset are lost. What the
        // host sends from now on waits on the line instead, and is heard once
        // the chip runs again: so a test can release the reset after the host
        // has spoken, and the bootloader's start window is never raced.
        m_dqToDevice.clear();
        std::fprintf(stderr, "vantrel-avr-sim: reset held: the chip is stopped; what the host sends waits\n");
    }
    if (!m_bHostSendingTold) {
        pollfd pfd {m_master.Get(), POLLIN, 0};
        if (::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
            m_bHostSendingTold = true;
            std::fprintf(stderr, "vantrel-avr-sim: reset held: the host is sending\n");
        }
    }
    return true;
}

void CAvrHost::StartFromReset()
{
    m_bHeld = false;
    m_bSpmPending = false;
    avr_reset(m_pAvr);
    m_pAvr->pc = kBootStart;  // BOOTRST: the bootloader starts
    std::fprintf(stderr, "vantrel-avr-sim: reset released: the chip starts again\n");
}

bool CAvrHost::Run()
{
    using Clock = std::chrono::steady_clock;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    const timespec noWait {0, 0};
    const timespec heldLook {0, 1000000};

    const auto runStart = Clock::now();
    // Real time is kept from here; a reset held moves it on, since the
    // chip's clock stood still meanwhile.
    auto start = runStart;
    uint64_t nFirstCycle = m_pAvr->cycle;
    const uint64_t nStopCycle = m_options.m_dStopAfterSeconds > 0
                                    ? nFirstCycle + static_cast<uint64_t>(m_options.m_dStopAfterSeconds * kFrequency)
                                    : UINT64_MAX;
    bool bCrashed = false;
    while (m_pAvr->cycle < nStopCycle) {
        if (!m_options.m_strResetFile.empty() && StayHeld()) {
            if (sigtimedwait(&signals, nullptr, &heldLook) > 0)
                break;
            continue;
        }
        if (m_bHeld) {
            // The line is read only after a slice has run, by when the
            // firmware has switched its receiver on.
            StartFromReset();
            start = Clock::now();
            nFirstCycle = m_pAvr->cycle;
        }
        const uint64_t nSliceEnd = m_pAvr->cycle + kSliceCycles;
        while (m_pAvr->cycle < nSliceEnd) {
            const int nState = avr_run(m_pAvr);
            if (nState == cpu_Done || nState == cpu_Crashed) {
                bCrashed = true;
                break;
            }
            AfterInstruction();
            // simavr always takes interrupt vectors from address 0; with
            // IVSEL set the chip takes them from the boot section's start.
            if ((m_pAvr->data[kMcucr] & kVectorsInBoot) && m_pAvr->pc < kVectorTableEnd)
                m_pAvr->pc += kBootStart;
        }
        if (bCrashed)
            break;
        // A reset (the watchdog's) drops every cycle timer: the line's
        // comes back at once.
        if (avr_cycle_timer_status(m_pAvr, OnCharacterTime, this) == 0)
            avr_cycle_timer_register(m_pAvr, CharacterCycles(), OnCharacterTime, this);
        PumpLine();
        if (sigtimedwait(&signals, nullptr, &noWait) > 0)
            break;
        if (m_options.m_bFreeRun)
            continue;
        // Ahead of real time: wait for it, or for the host to write.
        const double dSimulated = static_cast<double>(m_pAvr->cycle - nFirstCycle) / kFrequency;
        const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
        if (dSimulated > dWall) {
            pollfd pfd {m_master.Get(), POLLIN, 0};
            const auto nAheadNs = static_cast<long>((dSimulated - dWall) * 1e9);
            const timespec ahead {nAheadNs / 1000000000, nAheadNs % 1000000000};
            ::ppoll(&pfd, 1, &ahead, nullptr);
        }
    }
    m_dWallSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
    PumpLine();
    return !bCrashed;
}
