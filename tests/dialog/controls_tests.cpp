// The dialog's controls as plain values: the integer edits, the reading
// exchange, the combo boxes, the settings record to the controls and back,
// and the engine's inputs taken from them.
#include <array>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialog/DialogControls.h"

namespace {

TEST(ParseDialogInt, DecimalWithBlanksAndASignWithinTheIntRange)
{
    struct CCase {
        const char* pText;
        bool bOk;
        int nValue;
    };
    // Out of range by one in either direction is refused, while 23 digits of leading zeros are
    // taken, so the overflow check goes by the value and not by the length of the text.
    const CCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {" 42 ", true, 42},
        {"\t7\r\n", true, 7},
        {"+5", true, 5},
        {"-5", true, -5},
        {"-0", true, 0},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"00000000000000000000012", true, 12},
        // Unicode blanks around the number: the ideographic space, no-break
        // space, next line, line and paragraph separators.
        {"\xE3\x80\x80"
         "12\xE3\x80\x80",
         true, 12},
        {"\xC2\xA0"
         "5",
         true, 5},
        {"\xC2\x85"
         "7",
         true, 7},
        {"\xE2\x80\xA8"
         "3\xE2\x80\xA9",
         true, 3},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"1 2", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
        {"1,000", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"\xEF\xBC\x91\xEF\xBC\x92", false, 0},  // full-width digits
        {"\xE2\x80\x8B"
         "5",
         false, 0},  // a zero-width space is no blank
        {"\xEF\xBB\xBF"
         "5",
         false, 0},  // nor a byte-order mark
        {"\xE2\x88\x92"
         "5",
         false, 0},  // the minus sign is not "-"
        {"\xFF"
         "3",
         false, 0},
        {"3\xC3", false, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pText);
        // 12345 is set beforehand so that a failed read can be seen to leave the output untouched.
        int nValue = 12345;
        EXPECT_EQ(ParseDialogInt(c.pText, nValue), c.bOk);
        EXPECT_EQ(nValue, c.bOk ? c.nValue : 12345);  // a failed read changes nothing
    }
}

TEST(ReadFields, StopsAtTheFirstEditWithoutAnIntegerOrReadsAroundIt)
{
    // What each control held before (old) and shows now (new).
    CDialogValues old;
    old.strFilePath = "old.hex";
    old.strSend = "old";
    old.nBurnType = 0;
    old.bChipTypeCheck = 0;
    CDialogFields typed;
    typed.strFilePath = "new.hex";
    typed.strSend = "41 42";
    typed.nBurnType = 2;
    typed.bChipTypeCheck = true;
    // Edit i holds 100 + i before and has 200 + i typed, so every value tells where it came from;
    // the first edit, for example, goes from 100 to 200 when it is read.
    for (size_t i = 0; i < std::size(kIntEdits); ++i) {
        old.*kIntEdits[i].pValue = 100 + static_cast<int>(i);
        typed.*kIntEdits[i].pText = std::to_string(200 + i);
    }

    enum EPart { kPath, kSend, kRadiosAndCheck };
    struct CCase {
        const char* pName;
        std::set<EControl> bad;  // edits typed without an integer
        bool bStop;
        EControl eFirstBad;
        std::set<EControl> read;  // integer edits that take the new value
        std::set<EPart> parts;    // the other controls that are read
    };
    const std::set<EControl> allInts = {EControl::kFrameLen, EControl::kTimeInterval, EControl::kRepeatTimes,
                                        EControl::kVerMajor, EControl::kVerMinor,     EControl::kVerPatch};
    // The cases fix the reading order as path, frame length, interval, repeat times, send text,
    // then the three version edits, then the radios and the check. With bStop, reading ends at the
    // first bad edit, so a bad major version still reads the send text. Without it, each good edit
    // and every other control is read, the bad ones keep their old values, and the first bad edit
    // in that order is still returned.
    const CCase cases[] = {
        {"all good", {}, true, EControl::kNone, allInts, {kPath, kSend, kRadiosAndCheck}},
        {"frame length", {EControl::kFrameLen}, true, EControl::kFrameLen, {}, {kPath}},
        {"interval", {EControl::kTimeInterval}, true, EControl::kTimeInterval, {EControl::kFrameLen}, {kPath}},
        {"repeat times",
         {EControl::kRepeatTimes},
         true,
         EControl::kRepeatTimes,
         {EControl::kFrameLen, EControl::kTimeInterval},
         {kPath}},
        {"major version",
         {EControl::kVerMajor},
         true,
         EControl::kVerMajor,
         {EControl::kFrameLen, EControl::kTimeInterval, EControl::kRepeatTimes},
         {kPath, kSend}},
        {"patch version",
         {EControl::kVerPatch},
         true,
         EControl::kVerPatch,
         {EControl::kFrameLen, EControl::kTimeInterval, EControl::kRepeatTimes, EControl::kVerMajor,
          EControl::kVerMinor},
         {kPath, kSend}},
        {"two bad, the first reported",
         {EControl::kVerMinor, EControl::kTimeInterval},
         true,
         EControl::kTimeInterval,
         {EControl::kFrameLen},
         {kPath}},
        {"quietly: the bad keep their values",
         {EControl::kVerMinor, EControl::kTimeInterval},
         false,
         EControl::kTimeInterval,
         {EControl::kFrameLen, EControl::kRepeatTimes, EControl::kVerMajor, EControl::kVerPatch},
         {kPath, kSend, kRadiosAndCheck}},
        {"quietly, all good", {}, false, EControl::kNone, allInts, {kPath, kSend, kRadiosAndCheck}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CDialogFields fields = typed;
        for (const SIntEdit& edit : kIntEdits) {
            // "12x" has a trailing letter, which ParseDialogInt refuses.
            if (c.bad.contains(edit.eEdit))
                fields.*edit.pText = "12x";
        }
        CDialogValues values = old;
        EXPECT_EQ(ReadFields(fields, values, c.bStop), c.eFirstBad);
        for (const SIntEdit& edit : kIntEdits) {
            const bool bRead = c.read.contains(edit.eEdit);
            // An edit that was read must hold the integer of its typed text; every other edit must
            // hold the old value.
            EXPECT_EQ(values.*edit.pValue, bRead ? std::stoi(typed.*edit.pText) : old.*edit.pValue)
                << static_cast<int>(edit.eEdit);
        }
        EXPECT_EQ(values.strFilePath, c.parts.contains(kPath) ? typed.strFilePath : old.strFilePath);
        EXPECT_EQ(values.strSend, c.parts.contains(kSend) ? typed.strSend : old.strSend);
        const bool bRadios = c.parts.contains(kRadiosAndCheck);
        // The typed values are 2 and true and the old ones 0 and 0, so each tells whether the
        // radios and the check were read.
        EXPECT_EQ(values.nBurnType, bRadios ? 2 : 0);
        EXPECT_EQ(values.bChipTypeCheck, bRadios ? 1 : 0);
    }
}

TEST(ReadFields, WhatIsWrittenReadsBackTheSame)
{
    CDialogValues values;
    values.strFilePath = "/固件/app v1.hex";
    values.nFrameLen = 512;
    values.nTimeInterval = -3;
    values.nRepeatTimes = 0;
    values.strSend = "中 41";
    values.nVerMajor = 2147483647;
    values.nVerMinor = -2147483647 - 1;
    values.nVerPatch = 9;
    values.bChipTypeCheck = 1;
    // The burn type is passed through the fields unchanged even at -1, and the check's 1 comes out
    // as true; the extreme int values and non-ASCII texts must read back equal to what was
    // written.
    for (int nBurnType : {-1, 0, 1, 2}) {
        values.nBurnType = nBurnType;
        const CDialogFields fields = FieldsOf(values);
        EXPECT_EQ(fields.nBurnType, nBurnType);
        EXPECT_TRUE(fields.bChipTypeCheck);
        CDialogValues read;
        // kNone: no edit failed to give an integer.
        EXPECT_EQ(ReadFields(fields, read, true), EControl::kNone);
        EXPECT_EQ(read, values);
    }
}

// The views read and write the controls by these tables: each edit and each
// box is bound to its own field, every field to one control. Each control
// writes its own ID into its field; every field must then hold its control's.
TEST(ControlTables, EachControlIsBoundToItsOwnField)
{
    CDialogFields fields;
    // Each edit's text is its control's enum number, so a table entry bound to the wrong field
    // shows up as a wrong number in the check below.
    for (const SEditField& edit : kEditFields)
        fields.*edit.pText = std::to_string(static_cast<int>(edit.eEdit));
    CDialogFields numbers;
    CDialogValues values;
    for (const SIntEdit& edit : kIntEdits) {
        numbers.*edit.pText = std::to_string(static_cast<int>(edit.eEdit));
        values.*edit.pValue = static_cast<int>(edit.eEdit);
    }
    CComboSelection combos;
    for (const SComboField& combo : kComboFields)
        (combos.*combo.pValue).strText = std::to_string(static_cast<int>(combo.eCombo));
    const std::pair<const std::string*, EControl> expected[] = {
        {&fields.strFilePath, EControl::kFilePath},
        {&fields.strFrameLen, EControl::kFrameLen},
        {&fields.strTimeInterval, EControl::kTimeInterval},
        {&fields.strRepeatTimes, EControl::kRepeatTimes},
        {&fields.strSend, EControl::kSend},
        {&fields.strVerMajor, EControl::kVerMajor},
        {&fields.strVerMinor, EControl::kVerMinor},
        {&fields.strVerPatch, EControl::kVerPatch},
        {&combos.port.strText, EControl::kPort},
        {&combos.baudRate.strText, EControl::kBaudRate},
        {&combos.dataBits.strText, EControl::kDataBits},
        {&combos.parity.strText, EControl::kParity},
        {&combos.stopBits.strText, EControl::kStopBits},
        {&combos.sendMode.strText, EControl::kSendMode},
    };
    // With the counts equal and each listed field holding its own control's number, no binding is
    // missing and none goes to a wrong field.
    EXPECT_EQ(std::size(kEditFields) + std::size(kComboFields), std::size(expected));
    for (const auto& [pText, eControl] : expected)
        EXPECT_EQ(*pText, std::to_string(static_cast<int>(eControl)));
    // The integer edits: the text and the value of one edit are one field's.
    const std::tuple<std::string, int, EControl> numbersExpected[] = {
        {numbers.strFrameLen, values.nFrameLen, EControl::kFrameLen},
        {numbers.strTimeInterval, values.nTimeInterval, EControl::kTimeInterval},
        {numbers.strRepeatTimes, values.nRepeatTimes, EControl::kRepeatTimes},
        {numbers.strVerMajor, values.nVerMajor, EControl::kVerMajor},
        {numbers.strVerMinor, values.nVerMinor, EControl::kVerMinor},
        {numbers.strVerPatch, values.nVerPatch, EControl::kVerPatch},
    };
    EXPECT_EQ(std::size(kIntEdits), std::size(numbersExpected));
    for (const auto& [strText, nValue, eEdit] : numbersExpected) {
        EXPECT_EQ(strText, std::to_string(static_cast<int>(eEdit)));
        EXPECT_EQ(nValue, static_cast<int>(eEdit));
    }
    // Pins where the major version stands in kIntEdits: at index kTransferEditCount, right after
    // the edits before it.
    EXPECT_EQ(kIntEdits[kTransferEditCount].eEdit, EControl::kVerMajor);
}

TEST(ComboBoxes, TheSelectedItemIsTheShownOneOrTheTypedOne)
{
    struct CCase {
        EControl eCombo;
        CComboValue value;
        int nSelected;
    };
    // Outside the port box, text that matches an item exactly, case included, picks that item
    // whatever the index. For example, "9600" picks 2 over a current 7, and " 9600" picks nothing.
    // Text that names no item, or an index past the box's items, gives -1, even when the text
    // would name an item.
    const CCase cases[] = {
        {EControl::kBaudRate, {7, "115200"}, 7},
        {EControl::kBaudRate, {7, "9600"}, 2},     // typed over the current item
        {EControl::kBaudRate, {-1, "230400"}, 8},  // typed with no current item
        {EControl::kBaudRate, {7, "250000"}, -1},  // typed, no such item
        {EControl::kBaudRate, {7, " 9600"}, -1},   // matched exactly
        {EControl::kParity, {2, "none"}, -1},
        {EControl::kParity, {-1, "Odd"}, 3},
        {EControl::kStopBits, {0, "1.5"}, 1},
        {EControl::kSendMode, {0, "按16进制"}, 1},
        {EControl::kDataBits, {-1, ""}, -1},
        {EControl::kDataBits, {9, "8"}, -1},  // an index the box does not have
        // The port box takes no typing: its index stands, whatever it shows.
        {EControl::kPort, {4, "COM5  /dev/ttyUSB0"}, 4},
        {EControl::kPort, {12, "AUTOCHECK"}, 12},
        {EControl::kPort, {-1, "COM1"}, -1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eCombo));
        SCOPED_TRACE(c.value.strText);
        EXPECT_EQ(SelectedIndex(c.eCombo, c.value), c.nSelected);
    }
}

TEST(ComboBoxes, PortItemsShowThePathEachComNumberStandsFor)
{
    CComPortMap comPorts;
    comPorts.SetPath(1, "/dev/ttyUSB0");
    comPorts.SetPath(12, "/dev/serial/by-id/usb-串口-if00");
    comPorts.SetPath(13, "/dev/ttyACM0");  // past the list: not shown
    // Each COM number mapped to a path shows that path after two spaces, and an unmapped one shows
    // the bare name. The last shown item is AUTOCHECK, so a number past the COM items, such as 13,
    // does not appear.
    const std::vector<std::string> items = PortItemTexts(comPorts);
    ASSERT_EQ(items.size(), static_cast<size_t>(kPortItemCount));
    EXPECT_EQ(items[0], "COM1  /dev/ttyUSB0");
    EXPECT_EQ(items[1], "COM2");
    EXPECT_EQ(items[11], "COM12  /dev/serial/by-id/usb-串口-if00");
    EXPECT_EQ(items[12], "AUTOCHECK");
    // rfind at position 0 is a prefix test: every item begins with the plain combo item at the
    // same index.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].rfind(ComboItems(EControl::kPort)[i], 0), 0u) << items[i];
}

// The combo boxes as a view shows a selection: the item's text, or none.
CComboSelection Shown(const CComboSelection& chosen)
{
    CComboSelection shown = chosen;
    const std::pair<EControl, CComboValue*> combos[] = {
        {EControl::kPort, &shown.port},         {EControl::kBaudRate, &shown.baudRate},
        {EControl::kDataBits, &shown.dataBits}, {EControl::kParity, &shown.parity},
        {EControl::kStopBits, &shown.stopBits}, {EControl::kSendMode, &shown.sendMode}};
    for (const auto& [eCombo, pValue] : combos) {
        const std::vector<std::string> items = ComboItems(eCombo);
        // items.at throws for an index past the items, unlike the recording view, which shows
        // nothing; the combos passed here must hold an index in range or -1.
        pValue->strText = pValue->nIndex >= 0 ? items.at(static_cast<size_t>(pValue->nIndex)) : std::string();
    }
    return shown;
}

TEST(Settings, TheDefaultsShowAsTheFirstStartShowsThem)
{
    CDialogValues values;
    CComboSelection combos;
    // CSettings() as constructed with no arguments supplies the values of a first start.
    ApplySettings(CSettings(), values, combos);
    const CComboSelection shown = Shown(combos);
    EXPECT_EQ(shown.port.strText, "COM1");
    EXPECT_EQ(shown.baudRate.strText, "115200");
    EXPECT_EQ(shown.dataBits.strText, "8");
    EXPECT_EQ(shown.parity.strText, "None");
    EXPECT_EQ(shown.stopBits.strText, "1");
    EXPECT_EQ(shown.sendMode.strText, "按16进制");
    const CDialogFields fields = FieldsOf(values);
    EXPECT_EQ(fields.strFrameLen, "1024");
    EXPECT_EQ(fields.strRepeatTimes, "1");
    EXPECT_EQ(fields.strTimeInterval, "1000");
}

TEST(Settings, RoundTripThroughTheControls)
{
    struct CCase {
        const char* pName;
        CSettings settings;
        CSettings back;  // as the controls give it back
    };
    // In the out-of-range case every box index comes back as -1, while the number fields, 0 and -1
    // among them, come back as given.
    const CCase cases[] = {
        {"defaults", CSettings {0, 0, 3, 2, 7, 1, 1024, 1, 1000, "1.2.*"},
         CSettings {0, 0, 3, 2, 7, 1, 1024, 1, 1000, "1.2.*"}},
        {"last items", CSettings {2, 12, 0, 4, 8, 0, 512, 3, 250, "1.2.*"},
         CSettings {2, 12, 0, 4, 8, 0, 512, 3, 250, "1.2.*"}},
        // An index the box does not have shows no selection, and comes back as none.
        {"out of range", CSettings {3, 13, 4, 5, 99, 2, 0, -1, 5, "1.2.*"},
         CSettings {-1, -1, -1, -1, -1, -1, 0, -1, 5, "1.2.*"}},
        {"none selected", CSettings {-1, -1, -1, -1, -1, -1, 1, 1, 1, "1.2.*"},
         CSettings {-1, -1, -1, -1, -1, -1, 1, 1, 1, "1.2.*"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CDialogValues values;
        CComboSelection combos;
        ApplySettings(c.settings, values, combos);
        // Through the edits as texts and back, as a view does it.
        CDialogValues read;
        ReadFields(FieldsOf(values), read, true);
        // base supplies what the controls do not carry, here the support version, so the
        // comparison covers only what went through them.
        CSettings base;
        base.strSupportVersion = "1.2.*";
        // Shown gives each box the item text a view would show, so the combos read back as a view
        // would hand them over.
        EXPECT_EQ(SettingsOf(base, read, Shown(combos)), c.back);
    }
}

TEST(Settings, TheOperatorsTypingCountsWhereItNamesAnItem)
{
    CDialogValues values;
    // The boxes start at port 2, baud 7, data bits 3, parity 2, stop bits 0 and send mode 1, each
    // showing its item.
    CComboSelection combos = Shown(CComboSelection {{2, ""}, {7, ""}, {3, ""}, {2, ""}, {0, ""}, {1, ""}});
    combos.baudRate.strText = "9600";   // typed: an item
    combos.parity.strText = "Parity?";  // typed: no item
    // Typed text that names an item overrides the index, so baud 7 becomes 2 for "9600". Text that
    // names no item gives -1, as parity does in nCsBit. Boxes left untouched keep their indexes.
    const CSettings settings = SettingsOf(CSettings(), values, combos);
    EXPECT_EQ(settings.nBaudRate, 2);
    EXPECT_EQ(settings.nCsBit, -1);
    EXPECT_EQ(settings.nPortNum, 2);
    EXPECT_EQ(settings.nDataBit, 3);
}

TEST(RunInputs, ARunTakesTheTypedTextsAndThePortButtonTheItems)
{
    CComboSelection combos = Shown(CComboSelection {{12, ""}, {7, ""}, {3, ""}, {2, ""}, {0, ""}, {1, ""}});
    combos.baudRate.strText = "250000";  // a rate the list lacks
    combos.stopBits = {1, "1.5"};
    combos.parity.strText = "Odd";

    // Taking the typed texts keeps "250000" although the list lacks it; the auto-check port index
    // gives no path.
    const CPortChoice typed = PortChoiceOf(combos, true);
    EXPECT_EQ(typed.nPortIndex, kAutoCheckIndex);
    EXPECT_EQ(typed.strBaudRate, "250000");
    EXPECT_EQ(typed.strDataBits, "8");
    EXPECT_EQ(typed.strParity, "Odd");
    EXPECT_EQ(typed.strStopBits, "1.5");
    EXPECT_TRUE(typed.strPortPath.empty());

    // Taking the items only, a rate the list lacks comes out empty, while "Odd" and "1.5" match
    // items and come out the same as typed.
    const CPortChoice items = PortChoiceOf(combos, false);
    EXPECT_EQ(items.strBaudRate, "");  // no item named so
    EXPECT_EQ(items.strParity, "Odd");
    EXPECT_EQ(items.strStopBits, "1.5");

    CDialogValues values;
    values.strFilePath = "/fw/app.hex";
    values.nBurnType = 2;
    values.bChipTypeCheck = 1;
    values.nVerMajor = 1;
    values.nVerMinor = 2;
    values.nVerPatch = 3;
    CSettings settings;
    settings.strSupportVersion = "1.*.*";
    settings.nWindow = 8;
    settings.bSkipUnchanged = true;
    settings.nRetries = 3;
    // The run takes the path, burn type, chip check and version from the values. The support
    // version, window, skip flag and retries come from the settings, and the rate is the typed
    // one.
    const CDialogRun run = DialogRunOf(values, combos, settings);
    EXPECT_EQ(run.strFilePath, "/fw/app.hex");
    EXPECT_EQ(run.port.strBaudRate, "250000");
    EXPECT_EQ(run.port.nPortIndex, kAutoCheckIndex);
    EXPECT_EQ(run.identity.nBurnType, 2);
    EXPECT_TRUE(run.identity.bChipTypeCheck);
    EXPECT_EQ((std::array {run.identity.nVerMajor, run.identity.nVerMinor, run.identity.nVerPatch}),
              (std::array {1, 2, 3}));
    EXPECT_EQ(run.identity.strSupportVersion, "1.*.*");
    EXPECT_EQ(run.nWindow, 8);
    EXPECT_TRUE(run.bSkipUnchanged);
    EXPECT_EQ(run.nRetries, 3);
}

TEST(RunInputs, ARunIsRefusedWithoutAPortOrARateAndWithAVersionPast255)
{
    const std::string strNoPort =
        "## No serial port chosen: choose a COM port or AUTOCHECK; the download did not start.\r\n";
    const std::string strNoRate = "## No baud rate chosen: choose or type one; the download did not start.\r\n";
    // Each problem is its own line, a missing port before a missing rate. Blanks around a rate are
    // allowed, but blanks alone count as no rate. A text that is no number, and 0, are refused as
    // bad rates. A rate the list lacks, such as 250000, passes, and so does 255 in every version
    // part.
    const struct {
        int nPortIndex;
        const char* pszBaudRate;
        std::array<int, 3> version;
        std::vector<std::string> refusals;
    } cases[] = {
        {2, "115200", {255, 255, 255}, {}},
        {kAutoCheckIndex, "250000", {0, 0, 0}, {}},
        {2, " 9600 ", {1, 2, 3}, {}},
        {-1, "115200", {1, 0, 0}, {strNoPort}},
        {2, "", {1, 0, 0}, {strNoRate}},
        {2, "  ", {1, 0, 0}, {strNoRate}},
        {-1, "", {1, 0, 0}, {strNoPort, strNoRate}},
        {2,
         "fast",
         {1, 0, 0},
         {"## Bad baud rate 'fast': expected a positive whole number of bits per second; the download did not "
          "start.\r\n"}},
        {2,
         "0",
         {1, 0, 0},
         {"## Bad baud rate '0': expected a positive whole number of bits per second; the download did not "
          "start.\r\n"}},
        // The low byte of 256 is 0: the device would be sent 0.0.0.
        {2,
         "115200",
         {256, 0, 0},
         {"## Bad version 256.0.0: expected each number 0 to 255; the download did not start.\r\n"}},
        {2,
         "115200",
         {1, 300, 0},
         {"## Bad version 1.300.0: expected each number 0 to 255; the download did not start.\r\n"}},
        {2,
         "115200",
         {1, 2, -1},
         {"## Bad version 1.2.-1: expected each number 0 to 255; the download did not start.\r\n"}},
    };
    for (const auto& c : cases) {
        CDialogRun run;
        run.port.nPortIndex = c.nPortIndex;
        run.port.strBaudRate = c.pszBaudRate;
        run.identity.nVerMajor = c.version[0];
        run.identity.nVerMinor = c.version[1];
        run.identity.nVerPatch = c.version[2];
        EXPECT_EQ(RunRefusals(run), c.refusals) << c.nPortIndex << " '" << c.pszBaudRate << "' " << c.version[0] << "."
                                                << c.version[1] << "." << c.version[2];
    }
    // A path named directly is a port, whatever the index.
    CDialogRun named;
    named.port.nPortIndex = -1;
    named.port.strPortPath = "/dev/ttyUSB0";
    // No baud rate is set on this run, yet nothing is refused.
    EXPECT_TRUE(RunRefusals(named).empty());
    // SendAhead past the channel's limit, in the words --window uses, rather
    // than some other number of commands sent.
    for (const auto& [nWindow, strRefusal] :
         {std::pair {256, std::string()},
          {257, std::string("## SendAhead in the settings file: the window must be 1 to 256 flash commands ahead (not "
                            "257); the download did not start.\r\n")},
          {0, std::string("## SendAhead in the settings file: the window must be 1 to 256 flash commands ahead (not "
                          "0); the download did not start.\r\n")}}) {
        // 256 is the largest window taken; 257 and 0 are each refused with the number echoed back.
        named.nWindow = nWindow;
        EXPECT_EQ(RunRefusals(named), strRefusal.empty() ? std::vector<std::string>() : std::vector {strRefusal});
    }
    // Put back to a valid window so the loop below is refused, if at all, for its retries alone.
    named.nWindow = 1;
    // Retries past the limit, or a key that is no number, in the words --retries uses.
    for (const auto& [nRetries, strRefusal] :
         {std::pair {100, std::string()},
          {101, std::string("## Retries in the settings file: the retries must be 0 to 100 (not 101); the download "
                            "did not start.\r\n")},
          {-1, std::string("## Retries in the settings file: the retries must be 0 to 100 (not -1); the download "
                           "did not start.\r\n")}}) {
        // 100 retries is the most taken; 101 and -1 are refused.
        named.nRetries = nRetries;
        EXPECT_EQ(RunRefusals(named), strRefusal.empty() ? std::vector<std::string>() : std::vector {strRefusal});
    }
}

// The settings file's Reset reaches the run as written; one that does not
// parse stops it before anything opens, naming the step, as --reset does.
TEST(RunInputs, AResetTheSettingsFileGivesIsCheckedBeforeTheRun)
{
    CSettings settings;
    CComboSelection combos;
    // A port and a rate are chosen so that only the reset can cause a refusal.
    combos.port.nIndex = 0;
    combos.baudRate.strText = "115200";
    // The named preset, a D/W sequence split by '|', and an empty reset all pass. In "D1|Q5" the
    // second step, counted from 1, is named in the refusal.
    for (const auto& [strReset, strRefusal] :
         {std::pair {std::string("dtr-pulse"), std::string()},
          {"D1|W50|D0", std::string()},
          {"", std::string()},
          {"D1|Q5",
           std::string("## Reset in the settings file: step 2 'Q5' of the reset sequence is not D0, D1, R0, R1 "
                       "or W<milliseconds>; the download did not start.\r\n")}}) {
        settings.strReset = strReset;
        const CDialogRun run = DialogRunOf(CDialogValues(), combos, settings);
        // The run carries the reset text as written, even one that is then refused.
        EXPECT_EQ(run.strReset, strReset);
        EXPECT_EQ(RunRefusals(run), strRefusal.empty() ? std::vector<std::string>() : std::vector {strRefusal})
            << strReset;
    }
}

TEST(Edits, WhichTakeDigitsOnlyAndWhichReadTheControlsAsTheyChange)
{
    struct CCase {
        EControl eEdit;
        bool bDigitsOnly;
        bool bExchanges;
    };
    // Frame length takes digits only but does not exchange as it changes; repeat times, interval
    // and send exchange but take any text; the version edits do both; the path does neither.
    const CCase cases[] = {
        {EControl::kFilePath, false, false},   {EControl::kFrameLen, true, false},
        {EControl::kRepeatTimes, false, true}, {EControl::kTimeInterval, false, true},
        {EControl::kSend, false, true},        {EControl::kVerMajor, true, true},
        {EControl::kVerMinor, true, true},     {EControl::kVerPatch, true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eEdit));
        EXPECT_EQ(IsDigitsOnlyEdit(c.eEdit), c.bDigitsOnly);
        EXPECT_EQ(ExchangesOnChange(c.eEdit), c.bExchanges);
    }
}

// In English the boxes show English items, the operator's typing names them
// in the language shown, and what is kept and sent stays the same: the
// settings file's indexes and the line's parity letter.
TEST(ComboBoxes, ItemsFollowTheLanguageAndTheirMeaningStays)
{
    // The destructor sets the original language back when the test's scope ends, so later tests
    // see the original items.
    struct CLanguageScope {
        CLanguageScope() { text::SetLanguage("en"); }
        ~CLanguageScope() { text::SetLanguage(text::kOriginalLanguage); }
    } english;
    EXPECT_EQ(ComboItems(EControl::kSendMode), (std::vector<std::string> {"As ASCII", "As hex"}));
    EXPECT_EQ(ComboItems(EControl::kPort).back(), "Auto-detect");
    EXPECT_EQ(PortItemText(kAutoCheckIndex), "Auto-detect");
    EXPECT_EQ(SelectedIndex(EControl::kSendMode, CComboValue {-1, "As ASCII"}), 0);
    // Typed text is matched only against the items of the language shown, so the Chinese item text
    // selects nothing in English.
    EXPECT_EQ(SelectedIndex(EControl::kSendMode, CComboValue {-1, "按ASCII码"}), -1);
    const struct {
        int nIndex;
        const char* pLetter;
    } parities[] = {{0, "E"}, {1, "M"}, {2, "N"}, {3, "O"}, {4, "S"}, {-1, ""}};
    // The parity letter goes by the index alone, E, M, N, O, S for 0 to 4 and empty for none,
    // whatever language the shown text is in.
    for (const auto& parity : parities) {
        const std::string strShown =
            parity.nIndex >= 0 ? ComboItems(EControl::kParity)[static_cast<size_t>(parity.nIndex)] : std::string();
        EXPECT_EQ(ParityLetter(CComboValue {parity.nIndex, strShown}), parity.pLetter) << parity.nIndex;
    }
    CSettings settings;
    settings.nSendType = 0;
    CDialogValues values;
    CComboSelection combos;
    ApplySettings(settings, values, combos);
    combos.sendMode.strText = "As ASCII";
    // "As ASCII" names item 0, so the kept send type stays 0.
    EXPECT_EQ(SettingsOf(settings, values, combos).nSendType, 0);
    combos.sendMode = {0, "As hex"};  // typed over the shown item
    // The typed "As hex" names item 1 and overrides the shown index 0.
    EXPECT_EQ(SettingsOf(settings, values, combos).nSendType, 1);
}

}  // namespace
