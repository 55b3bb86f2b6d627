/*
 * Translates between the dialog's controls and the model's values. Combo boxes are held as an
 * index plus typed text and resolved to indexes through the fixed item lists here. Integer edits
 * are parsed strictly and written back as decimal text. ReadFields and FieldsOf move edit texts in
 * and out of CDialogValues, while ApplySettings and SettingsOf move combo indexes in and out of
 * CSettings. PortChoiceOf and DialogRunOf gather a run from values, combos and settings, and
 * RunRefusals checks that run before anything is opened.
 */
#include "dialog/DialogControls.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <span>

#include "core/TextNumber.h"
#include "dialog/Utf8Text.h"
#include "serial/PortEnumeration.h"

namespace {

// The settings file keeps the index, not the text: an nDataBit of 3 selects "8".
const std::vector<std::string> kDataBitsItems = {"5", "6", "7", "8"};
// The parity and stop-bit boxes are sorted lists: their items in sorted
// order. The settings file keeps an item's index, so the order stays in
// every language.
const std::vector<const char*> kParityItems = {TR_NOOP("Even"), TR_NOOP("Mark"), TR_NOOP("None"), TR_NOOP("Odd"),
                                               TR_NOOP("Space")};
// An nStopBit of 1 selects "1.5".
const std::vector<std::string> kStopBitsItems = {"1", "1.5", "2"};
// OnManualSend treats index 1 as the hexadecimal send mode and any other index as mode 0.
const std::vector<const char*> kSendModeItems = {TR_NOOP("按ASCII码"), TR_NOOP("按16进制")};

// Looked up on every call, so the items follow the language current at that moment; TR_NOOP only
// marks the originals for the catalog.
std::vector<std::string> Translated(const std::vector<const char*>& originals)
{
    std::vector<std::string> items;
    for (const char* pOriginal : originals)
        items.emplace_back(text::Tr(pOriginal));
    return items;
}

// The text without the Unicode blanks around it; a byte that is no UTF-8
// character counts as no blank.
std::string_view TrimUnicodeSpace(std::string_view text)
{
    // Skips leading blanks; a byte Utf8CharAt cannot decode (length 0) ends the skipping.
    size_t nBegin = 0;
    char32_t cChar = 0;
    while (nBegin < text.size()) {
        const size_t nLength = Utf8CharAt(text, nBegin, cChar);
        if (nLength == 0 || !IsUnicodeSpace(cChar))
            break;
        nBegin += nLength;
    }
    size_t nEnd = text.size();
    while (nEnd > nBegin) {
        // Steps back over at most three continuation bytes (10xxxxxx) to find where the last
        // character starts, never going before nBegin.
        size_t nStart = nEnd - 1;
        while (nStart > nBegin && nEnd - nStart < 4 && (static_cast<unsigned char>(text[nStart]) & 0xC0) == 0x80)
            --nStart;
        // The decoded length must reach exactly to nEnd, so a stray continuation byte stops the
        // trimming instead of being taken as part of a blank.
        if (Utf8CharAt(text, nStart, cChar) != nEnd - nStart || !IsUnicodeSpace(cChar))
            break;
        nEnd = nStart;
    }
    return text.substr(nBegin, nEnd - nBegin);
}

// An index outside the list becomes -1, meaning no item: an nStopBit of 5 with three items selects
// nothing.
void SelectClamped(CComboValue& value, int nIndex, size_t nCount)
{
    value.nIndex = nIndex >= 0 && static_cast<size_t>(nIndex) < nCount ? nIndex : -1;
}

// Empty when no item is selected and the typed text matches none.
std::string SelectedItemText(EControl eCombo, const CComboValue& value)
{
    const int nIndex = SelectedIndex(eCombo, value);
    return nIndex >= 0 ? ComboItems(eCombo)[static_cast<size_t>(nIndex)] : std::string();
}

}  // namespace

// The port list is the fixed names from PortItemText; the searched devices' texts come from
// PortItemTexts instead.
std::vector<std::string> ComboItems(EControl eCombo)
{
    switch (eCombo) {
    case EControl::kPort: {
        std::vector<std::string> items;
        for (int i = 0; i < kPortItemCount; ++i)
            items.push_back(PortItemText(i));
        return items;
    }
    case EControl::kBaudRate: {
        std::vector<std::string> items;
        for (int nRate : kBaudRates)
            items.push_back(std::to_string(nRate));
        return items;
    }
    case EControl::kDataBits: return kDataBitsItems;
    case EControl::kParity: return Translated(kParityItems);
    case EControl::kStopBits: return kStopBitsItems;
    case EControl::kSendMode: return Translated(kSendModeItems);
    default: return {};
    }
}

// Takes the first letter of the untranslated item, so the line reads the same in every language:
// index 2 gives "N".
std::string ParityLetter(const CComboValue& parity)
{
    const int nIndex = SelectedIndex(EControl::kParity, parity);
    return nIndex >= 0 ? std::string(1, kParityItems[static_cast<size_t>(nIndex)][0]) : std::string();
}

// Only the port box cannot be typed into; every other box is matched by its text in SelectedIndex.
bool IsEditableCombo(EControl eCombo)
{
    return eCombo != EControl::kPort;
}

// The port map's texts fill the places before kAutoCheckIndex, followed by the AUTOCHECK item and
// any item after it.
std::vector<std::string> PortItemTexts(const CComPortMap& comPorts)
{
    std::vector<std::string> items = ComPortBoxTexts(comPorts, kAutoCheckIndex);
    for (int i = kAutoCheckIndex; i < kPortItemCount; ++i)
        items.push_back(PortItemText(i));
    return items;
}

bool IsDigitsOnlyEdit(EControl eEdit)
{
    return eEdit == EControl::kFrameLen || eEdit == EControl::kVerMajor || eEdit == EControl::kVerMinor ||
           eEdit == EControl::kVerPatch;
}

// OnEditChanged runs a full exchange for these edits on every change; the file path edit is not
// among them and is only read at the next exchange.
bool ExchangesOnChange(EControl eEdit)
{
    return eEdit == EControl::kSend || eEdit == EControl::kTimeInterval || eEdit == EControl::kRepeatTimes ||
           eEdit == EControl::kVerMajor || eEdit == EControl::kVerMinor || eEdit == EControl::kVerPatch;
}

// Accepts blanks around the text, one optional sign and decimal digits only. On failure nValue is
// left untouched, which is how a quiet read keeps an edit's last value.
bool ParseDialogInt(std::string_view text, int& nValue)
{
    text = TrimUnicodeSpace(text);
    bool bNegative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // Gathered as a negative number: the int range reaches one further below zero.
    long long nRead = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Example: "-2147483648" reaches INT_MIN exactly and is accepted, since it never goes
        // below the limit.
        nRead = nRead * 10 - (c - '0');
        if (nRead < std::numeric_limits<int>::min())
            return false;
    }
    // A positive value needs a magnitude of at most INT_MAX: "2147483648" gathers to -2147483648
    // and is refused here.
    if (!bNegative && nRead < -std::numeric_limits<int>::max())
        return false;
    nValue = static_cast<int>(bNegative ? nRead : -nRead);
    return true;
}

EControl ReadFields(const CDialogFields& fields, CDialogValues& values, bool bStopAtBadEdit)
{
    EControl eFirstBad = EControl::kNone;
    // Reads one group of integer edits; false when the reading stops after it.
    const auto readGroup = [&](std::span<const SIntEdit> group) {
        for (const SIntEdit& edit : group) {
            if (eFirstBad != EControl::kNone && bStopAtBadEdit)
                break;
            // Only the first failing edit is recorded; later failures still leave their values
            // unchanged.
            if (!ParseDialogInt(fields.*edit.pText, values.*edit.pValue) && eFirstBad == EControl::kNone)
                eFirstBad = edit.eEdit;
        }
        return eFirstBad == EControl::kNone || !bStopAtBadEdit;
    };
    // The order matters. With bStopAtBadEdit, a bad transfer edit returns before the send text,
    // the other integer edits, the burn type and the chip check are read, so those keep their old
    // values.
    values.strFilePath = fields.strFilePath;
    if (!readGroup(std::span(kIntEdits).first(kTransferEditCount)))
        return eFirstBad;
    values.strSend = fields.strSend;
    if (!readGroup(std::span(kIntEdits).subspan(kTransferEditCount)))
        return eFirstBad;
    // Anything outside 0 to 2 is stored as -1, meaning no burn type.
    values.nBurnType = fields.nBurnType >= 0 && fields.nBurnType <= 2 ? fields.nBurnType : -1;
    values.bChipTypeCheck = fields.bChipTypeCheck ? 1 : 0;
    return eFirstBad;
}

// The inverse of ReadFields; each integer is written as its plain decimal text.
CDialogFields FieldsOf(const CDialogValues& values)
{
    CDialogFields fields;
    fields.strFilePath = values.strFilePath;
    fields.strSend = values.strSend;
    for (const SIntEdit& edit : kIntEdits)
        fields.*edit.pText = std::to_string(values.*edit.pValue);
    fields.nBurnType = values.nBurnType;
    fields.bChipTypeCheck = values.bChipTypeCheck != 0;
    return fields;
}

// An index past the list's end gives -1. The port box's index stands as it is. An editable box
// keeps its index while the item there still equals the typed text; otherwise the first item equal
// to the typed text is chosen, else -1.
int SelectedIndex(EControl eCombo, const CComboValue& value)
{
    const std::vector<std::string> items = ComboItems(eCombo);
    if (value.nIndex >= static_cast<int>(items.size()))
        return -1;
    if (!IsEditableCombo(eCombo) || (value.nIndex >= 0 && items[static_cast<size_t>(value.nIndex)] == value.strText))
        return value.nIndex;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == value.strText)
            return static_cast<int>(i);
    }
    return -1;
}

// Sets only the indexes, clamped by SelectClamped; the view's SelectComboItems then shows them.
void ApplySettings(const CSettings& settings, CDialogValues& values, CComboSelection& combos)
{
    SelectClamped(combos.stopBits, settings.nStopBit, kStopBitsItems.size());
    SelectClamped(combos.port, settings.nPortNum, kPortItemCount);
    SelectClamped(combos.dataBits, settings.nDataBit, kDataBitsItems.size());
    SelectClamped(combos.parity, settings.nCsBit, kParityItems.size());
    SelectClamped(combos.baudRate, settings.nBaudRate, kBaudRates.size());
    SelectClamped(combos.sendMode, settings.nSendType, kSendModeItems.size());
    values.nFrameLen = settings.nFrameLen;
    values.nRepeatTimes = settings.nRepeatTimes;
    values.nTimeInterval = settings.nTimeInterval;
}

// Starts from base, so settings the dialog does not show stay as they were loaded.
CSettings SettingsOf(const CSettings& base, const CDialogValues& values, const CComboSelection& combos)
{
    CSettings settings = base;
    settings.nStopBit = SelectedIndex(EControl::kStopBits, combos.stopBits);
    settings.nPortNum = SelectedIndex(EControl::kPort, combos.port);
    settings.nDataBit = SelectedIndex(EControl::kDataBits, combos.dataBits);
    settings.nCsBit = SelectedIndex(EControl::kParity, combos.parity);
    settings.nBaudRate = SelectedIndex(EControl::kBaudRate, combos.baudRate);
    settings.nSendType = SelectedIndex(EControl::kSendMode, combos.sendMode);
    settings.nFrameLen = values.nFrameLen;
    settings.nRepeatTimes = values.nRepeatTimes;
    settings.nTimeInterval = values.nTimeInterval;
    return settings;
}

// With bTypedTexts the combos' typed texts are taken as they are; otherwise the selected item's
// text, or an empty one. The port is always chosen by its index.
CPortChoice PortChoiceOf(const CComboSelection& combos, bool bTypedTexts)
{
    CPortChoice choice;
    choice.nPortIndex = SelectedIndex(EControl::kPort, combos.port);
    const auto text = [bTypedTexts](EControl eCombo, const CComboValue& value) {
        return bTypedTexts ? value.strText : SelectedItemText(eCombo, value);
    };
    choice.strBaudRate = text(EControl::kBaudRate, combos.baudRate);
    choice.strDataBits = text(EControl::kDataBits, combos.dataBits);
    choice.strParity = text(EControl::kParity, combos.parity);
    choice.strStopBits = text(EControl::kStopBits, combos.stopBits);
    return choice;
}

// Uses the typed texts, so RunRefusals judges exactly what the operator sees.
CDialogRun DialogRunOf(const CDialogValues& values, const CComboSelection& combos, const CSettings& settings)
{
    CDialogRun run;
    run.strFilePath = values.strFilePath;
    run.port = PortChoiceOf(combos, true);
    run.identity.nBurnType = values.nBurnType;
    run.identity.bChipTypeCheck = values.bChipTypeCheck != 0;
    run.identity.nVerMajor = values.nVerMajor;
    run.identity.nVerMinor = values.nVerMinor;
    run.identity.nVerPatch = values.nVerPatch;
    run.identity.strSupportVersion = settings.strSupportVersion;
    run.nWindow = settings.nWindow;
    run.strReset = settings.strReset;
    run.bSkipUnchanged = settings.bSkipUnchanged;
    run.nRetries = settings.nRetries;
    run.bWindowAuto = settings.bWindowAuto;
    return run;
}

// Index 0 gives ComName(1); kAutoCheckIndex gives the translated AUTOCHECK; any other index gives
// an empty text.
std::string PortItemText(int nPortIndex)
{
    if (nPortIndex >= 0 && nPortIndex < kAutoCheckIndex)
        return ComName(nPortIndex + 1);
    if (nPortIndex == kAutoCheckIndex)
        return std::string(text::Tr("AUTOCHECK"));
    return std::string();
}

// An explicit port path takes precedence over any index.
SResolvedPort ResolvedPortOf(const CPortChoice& choice, const CComPortMap& comPorts)
{
    if (!choice.strPortPath.empty())
        return SResolvedPort {choice.strPortPath, choice.strPortPath, 0, false};
    if (choice.nPortIndex == kAutoCheckIndex)
        return AutoCheckPort();
    // No item chosen opens nothing: COM0 stands for no device.
    return ComPort(choice.nPortIndex >= 0 && choice.nPortIndex < kAutoCheckIndex ? choice.nPortIndex + 1 : 0, comPorts);
}

// Every problem is collected rather than only the first, so OnStartButton logs all of them at
// once.
std::vector<std::string> RunRefusals(const CDialogRun& run)
{
    // Each a whole sentence of the catalog; the log's line end follows it.
    std::vector<std::string> refusals;
    const auto refuse = [&refusals](std::string strLine) { refusals.push_back(std::move(strLine) + "\r\n"); };
    if (run.port.nPortIndex < 0 && run.port.strPortPath.empty())
        refuse(std::string(
            text::Tr("## No serial port chosen: choose a COM port or AUTOCHECK; the download did not start.")));
    // A typed rate that is only blanks counts as none chosen.
    const std::string strRate(TrimBlanks(run.port.strBaudRate));
    if (strRate.empty())
        refuse(std::string(text::Tr("## No baud rate chosen: choose or type one; the download did not start.")));
    else if (LeadingDecimal(strRate) <= 0)
        refuse(text::TrFormat(
            "## Bad baud rate '{}': expected a positive whole number of bits per second; the download did not start.",
            strRate));
    // Each version part must fit in one byte, from 0 to 255.
    const int anVersion[] = {run.identity.nVerMajor, run.identity.nVerMinor, run.identity.nVerPatch};
    if (std::any_of(std::begin(anVersion), std::end(anVersion), [](int n) { return n < 0 || n > 255; }))
        refuse(text::TrFormat("## Bad version {}.{}.{}: expected each number 0 to 255; the download did not start.",
                              run.identity.nVerMajor, run.identity.nVerMinor, run.identity.nVerPatch));
    if (const std::string strWindow = WindowProblem(run.nWindow); !strWindow.empty())
        refuse(text::TrFormat("## SendAhead in the settings file: {}; the download did not start.", strWindow));
    // OnStartButton parses the sequence again and relies on this check to have refused a bad one.
    if (const CResult<std::vector<SResetStep>> steps = ParseResetSequence(run.strReset); !steps)
        refuse(text::TrFormat("## Reset in the settings file: {}; the download did not start.", steps.Reason()));
    if (const std::string strRetries = RetriesProblem(run.nRetries); !strRetries.empty())
        refuse(text::TrFormat("## Retries in the settings file: {}; the download did not start.", strRetries));
    return refusals;
}
