#pragma once
// The kinds of option the subcommands share, each read once: the check that
// refuses a text is the parse that turns it into its value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliCommands.h"
#include "core/Result.h"

// How a kind of option is read: its text turned into a value of type T, or
// the reason the command line is refused; the help shows pTypeName after the
// option's name.
template <class T>
struct SOptionKind {
    const char* pTypeName;
    CResult<T> (*parse)(const std::string& strText);
};

// An option of a kind: each text given is parsed once, into the value given
// to store; a text that does not parse is refused as "--name: reason".
// bRepeatable: the option may be given more than once, each value stored.
template <class T>
CLI::Option* AddParsedOption(CLI::App& command, const std::string& strName, const SOptionKind<T>& kind,
                             std::function<void(T)> store, const std::string& strHelp, bool bRepeatable = false)
{
    const auto parseInto = [strName, parse = kind.parse, store](const std::string& strText) {
        CResult<T> value = parse(strText);
        if (!value)
            throw CLI::ValidationError(strName, value.Reason());
        store(std::move(*value));
    };
    CLI::Option* pOption = nullptr;
    if (bRepeatable) {
        pOption = command.add_option_function<std::vector<std::string>>(
            strName,
            [parseInto](const std::vector<std::string>& texts) {
                for (const std::string& strText : texts)
                    parseInto(strText);
            },
            strHelp);
    } else {
        pOption = command.add_option_function<std::string>(strName, parseInto, strHelp);
    }
    return pOption->type_name(kind.pTypeName);
}

// A version "A.B.C", each number 0 to 255.
struct SVersionNumber {
    int nMajor = 0;
    int nMinor = 0;
    int nPatch = 0;
};
extern const SOptionKind<SVersionNumber> kVersionOption;
// The permitted versions: three fields, each a number of 0 to 255 or "*".
extern const SOptionKind<std::string> kPermittedVersionsOption;
// A bit rate the driver can be asked for.
extern const SOptionKind<int> kBitRateOption;
// The kind of firmware: 0 programmer firmware, 1 emulator firmware, 2 program.
extern const SOptionKind<int> kBurnTypeOption;
// How many flash commands go ahead of their replies.
extern const SOptionKind<int> kWindowOption;
// How many times an exchange is sent again after a passing fault.
extern const SOptionKind<int> kRetriesOption;
// A window, or "auto": the window finds itself (nWindow is where it starts).
struct SWindowChoice {
    int nWindow = 1;
    bool bAuto = false;
};
extern const SOptionKind<SWindowChoice> kWindowChoiceOption;
// A load address: 0x and hexadecimal digits, or decimal digits.
extern const SOptionKind<uint32_t> kLoadAddressOption;
// A range of the device: START:END or START+LENGTH.
extern const SOptionKind<SAddressRange> kRangeOption;
// A reset through the modem lines: a preset's name or steps like D1|W50|D0.
extern const SOptionKind<std::vector<SResetStep>> kResetOption;
// The line end a terminal sends: cr, lf or crlf, as the characters sent.
extern const SOptionKind<std::string> kLineEndOption;

// Checks of texts that stay texts: a settings file that can be read, a port
// (COMn, AUTOCHECK or a device path), a glob the watch can match with.
extern const CLI::Validator kSettingsFile;
extern const CLI::Validator kPortText;
extern const CLI::Validator kPortFilter;

// The file argument and --address of download, verify and info, from the
// table of formats.
void AddFileOptions(CLI::App& command, std::string& strFile, std::optional<uint32_t>& nLoadAddress);
// The options that choose the device and how it is connected, shared by
// download, read and verify (the port apart: download takes several).
void AddConnectionOptions(CLI::App& command, CDownloadOptions& options, const char* pVersionHelp);
