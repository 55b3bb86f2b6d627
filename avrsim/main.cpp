// vantrel-avr-sim: an ATmega328P in simavr running the reference bootloader,
// its UART on a pseudo-terminal and its flash in a file. Runs until SIGINT or
// SIGTERM and then writes the flash file.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "avrsim/CAvrHost.h"
#include "text/Catalog.h"
#include "text/StartLanguage.h"
#include "sim/HelpLanguage.h"
#include "text/SystemLanguage.h"
#include "core/StandardStreams.h"

#if defined(__SANITIZE_ADDRESS__)
// simavr keeps its interrupt lines (their names, their hooks) until the
// process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:avr_init_irq\nleak:avr_alloc_irq\nleak:avr_irq_register_notify\n";
}
#endif

int main(int argc, char** argv)
{
    OpenStandardStreams();
    IgnoreBrokenPipes();
    // The language first: the help and every message below are made in it.
    if (const std::string strRefusal =
            text::ChooseStartLanguage(std::vector<std::string>(argv + 1, argv + argc), "", "", text::SystemLanguage())
                .strError;
        !strRefusal.empty()) {
        std::fprintf(stderr, "vantrel-avr-sim: %s\n", strRefusal.c_str());
        return 2;
    }
    CAvrHostOptions options;
    CLI::App app(
        TR_NOOP("An ATmega328P at 16 MHz in simavr, running the bootloader ELF, its UART on a pseudo-terminal"),
        "vantrel-avr-sim");
    // The files are looked at by the host, which says what is wrong with
    // one as it says it of every other fault: one line and status 1.
    app.add_option("--boot", options.m_strBoot, TR_NOOP("the bootloader's ELF, linked into the boot section at 0x7000"))
        ->required();
    app.add_option("--app", options.m_strApp,
                   TR_NOOP("an application (Intel HEX, within 0x0000 to 0x6FFF) written over the flash at start"));
    CLI::Option* pFlash = app.add_option(
        "--flash", options.m_strFlash,
        TR_NOOP("the flash file, 32768 bytes: read at start (a file of another size is refused; a missing one is "
                "created), written at the end (SIGINT, SIGTERM)"));
    app.add_flag("--new-flash", options.m_bNewFlash,
                 TR_NOOP("start with an erased flash instead of the --flash file's content, and replace that file, "
                         "whatever its size, at the end"))
        ->needs(pFlash);
    app.add_option(
        "--link", options.m_strLink,
        TR_NOOP("a symbolic link to the line (the pseudo-terminal's slave), removed at exit; a link a killed "
                "simulator left (to a pseudo-terminal that is gone) is replaced, anything else there is "
                "refused"));
    app.add_flag("--free-run", options.m_bFreeRun, TR_NOOP("run as fast as the machine allows, not held to real time"));
    app.add_option(
        "--reset-file", options.m_strResetFile,
        TR_NOOP("the board's reset line, which a pseudo-terminal cannot carry: while the file holds 1 the chip "
                "is held in reset (it runs nothing, and what the host sends waits on the line); when it holds "
                "anything else, or is gone, the chip runs, from the bootloader again once released"));
    app.add_option("--seconds", options.m_dStopAfterSeconds, TR_NOOP("stop after this much simulated time"))
        ->check(CLI::PositiveNumber);
    TranslateSimulatorHelp(app);
    CLI11_PARSE(app, argc, argv);

    // The signals are taken by the run loop, between slices of simulated time.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CAvrHost host;
    if (const CResult<> started = host.Start(options); !started) {
        std::fprintf(stderr, "vantrel-avr-sim: %s\n", started.Reason().c_str());
        return 1;
    }
    std::printf("%s\n", host.SlavePath().c_str());
    std::fflush(stdout);
    const bool bRan = host.Run();
    const double dSimulated = static_cast<double>(host.Cycles()) / CAvrHost::kFrequency;
    std::fprintf(stderr, "vantrel-avr-sim: %s\n",
                 text::TrFormat("{:.3f} s simulated in {:.3f} s: {:.2f} times real time; {} bytes lost", dSimulated,
                                host.WallSeconds(), host.WallSeconds() > 0 ? dSimulated / host.WallSeconds() : 0.0,
                                host.LostBytes())
                     .c_str());
    if (const CResult<> saved = host.SaveFlash(); !saved) {
        std::fprintf(stderr, "vantrel-avr-sim: %s\n", saved.Reason().c_str());
        return 1;
    }
    if (!bRan) {
        std::fprintf(stderr, "vantrel-avr-sim: %s\n", std::string(text::Tr("the firmware crashed")).c_str());
        return 3;
    }
    return 0;
}
