#pragma once
// One ATmega328P in simavr: its flash kept in a file, its UART on a
// pseudo-terminal at the bit rate the firmware sets, its clock held to real
// time unless told to run free.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/CUniqueFd.h"
#include "core/Result.h"

struct avr_t;
struct avr_irq_t;

struct CAvrHostOptions {
    std::string m_strBoot;           // the bootloader's ELF, placed where it was linked
    std::string m_strApp;            // optional: an Intel HEX written over the flash at start
    std::string m_strFlash;          // optional: the flash file, read at start and written at the end
    bool m_bNewFlash = false;        // the flash file is not read: the chip starts erased, the file replaced
    std::string m_strLink;           // optional: a symbolic link to the line
    bool m_bFreeRun = false;         // as fast as the machine goes, not held to real time
    double m_dStopAfterSeconds = 0;  // of simulated time; 0: until a signal
    // Optional: a file standing for the board's reset line, which a
    // pseudo-terminal cannot carry. "1" holds the chip in reset; anything
    // else, or no file, lets it run, from its reset vector when released.
    std::string m_strResetFile;
};

class CAvrHost {
public:
    static constexpr uint32_t kFlashSize = 32 * 1024;
    static constexpr uint32_t kBootStart = 0x7000;
    static constexpr uint32_t kFrequency = 16000000;

    CAvrHost();
    ~CAvrHost();
    CAvrHost(const CAvrHost&) = delete;
    CAvrHost& operator=(const CAvrHost&) = delete;

    // Builds the device and its line; the reason when it cannot.
    CResult<> Start(const CAvrHostOptions& options);
    // Runs until a signal (SIGINT, SIGTERM, blocked by the caller) or the
    // simulated time is up; false when the firmware crashed.
    bool Run();
    // Writes the flash file; the reason when it cannot.
    CResult<> SaveFlash() const;

    const std::string& SlavePath() const { return m_strSlavePath; }
    uint64_t Cycles() const;
    double WallSeconds() const { return m_dWallSeconds; }
    uint64_t LostBytes() const { return m_nLost; }

private:
    static void OnOutput(avr_irq_t* pIrq, uint32_t nValue, void* pParam);
    static uint64_t OnCharacterTime(avr_t* pAvr, uint64_t nWhen, void* pParam);
    static void OnSpmControl(avr_t* pAvr, uint16_t nAddress, uint8_t nValue, void* pParam);
    static uint64_t OnSpmDone(avr_t* pAvr, uint64_t nWhen, void* pParam);

    // The flash file's bytes: none for a new chip.
    CResult<std::vector<uint8_t>> ReadFlash();
    CResult<> LoadBoot(const std::string& strPath);
    CResult<> LoadApp(const std::string& strPath);
    uint64_t CharacterCycles() const;
    void PumpLine();
    void AfterInstruction();
    // Whether the reset file holds the chip in reset now.
    bool ResetHeld() const;
    // One look at the reset line while it is held: false once released.
    bool StayHeld();
    void StartFromReset();

    CAvrHostOptions m_options;
    avr_t* m_pAvr = nullptr;
    avr_irq_t* m_pInput = nullptr;
    CUniqueFd m_master;
    CUniqueFd m_slave;
    std::string m_strFlashFile;  // where the flash is written: the file behind a link to it
    std::string m_strSlavePath;
    bool m_bLinkMade = false;
    std::deque<uint8_t> m_dqToDevice;
    std::vector<uint8_t> m_vecToHost;
    uint64_t m_nLost = 0;
    bool m_bSpmPending = false;  // a page erase or write asked for, its spm not yet run
    bool m_bHeld = false;        // the reset line is held
    bool m_bHostSendingTold = false;
    double m_dWallSeconds = 0;
};
