// The dialog itself, driven as an operator would: its first start and a start
// on a used settings file, the data exchange, the log panel, the port button
// and the terminal against a bare pseudo-terminal pinned to COM3.
#include <limits>
#include <thread>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>

#include "app/DialogLayout.h"
#include "firmware/FirmwareReader.h"
#include "common/PtyPair.h"
#include "core/Version.h"
#include "tests/gui/GuiFixture.h"

namespace {

// Drives the dialog through Qt Test as an operator would, one private slot per behaviour, most of
// them building a fresh CGuiEnv and a shown dialog, then working its controls by object name. Each
// slot checks what the controls show, what reaches the log panel, what the settings file holds
// afterwards and, for the port and terminal cases, the bytes that cross a CPtyPair whose slave
// path the settings pin to COM3. Modal boxes, menus and file or input dialogs are answered from
// inside their own event loops by CBoxAnswerer or CPoller callbacks, so the click or sendEvent
// that opened them returns only once they are closed. Worker-thread cases call the view from
// std::thread and then let the UI thread's event loop deliver the calls. Bytes turns a QByteArray
// into the byte vector that pty.Receive returns, so the two compare directly.
std::vector<uint8_t> Bytes(const QByteArray& data)
{
    // Copies every byte in order; an empty array gives an empty vector, which is what the not-hex
    // send case expects to receive.
    return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace

// QTEST_MAIN runs each private slot as its own test; the slot ending in _data supplies the rows
// for the long-line test of the same name.
class CDialogTests : public QObject {
    Q_OBJECT
private slots:
    void FirstStartShowsTheDefaults();
    void UsedSettingsFillTheControlsAndAreSavedOnClose();
    void PortBoxShowsTheComNameWholeAndAsMuchOfThePathAsFits();
    void DialogUnitsComeFromTheFontSizeSoTheDialogFitsSmallScreens();
    void ReadingExchangeStopsAtTheFirstEditWithoutAnInteger();
    void ChipTypeCheckFollowsTheBurnType();
    void LogShowsColoursAndLineEndsAndKeepsTheNewestInView();
    void LogDropsTheOldestTextPastItsLimit();
    void LongLinesKeepTheirNewestPartWithoutStallingTheWindow_data();
    void LongLinesKeepTheirNewestPartWithoutStallingTheWindow();
    void WorkerThreadsReachTheLogInOrderAndBoxesBlockThem();
    void PortButtonOpensAndClosesThePinnedPort();
    void TerminalSendsHexAndCodePage936Bytes();
    void TerminalReceivesIntoTheLogWhileSwitchedOn();
    void AutoSendRepeatsUntilSwitchedOff();
    void AboutBoxFromTheContextMenu();
    void EnterSendsFromTheSendEditAndPressesTheDefaultButtonElsewhere();
    void ButtonsShowFocusAndHover();
    void FileButtonPutsTheChosenFileIntoThePathEdit();
    void DroppedFileBecomesThePath();
    void DroppedRawBinaryAsksForItsLoadAddress();
    void ALongPathShowsItsEndAndTheFrameLengthHoldsItsLargestValue();
    void HelpNamesEveryFormatTheReadersTake();
    void NextSerialLineShowsTheStoresNumberBesideTheStartButton();
};

// No WriteIni call here, so the dialog starts on the settings file CGuiEnv provides and shows its
// defaults.
void CDialogTests::FirstStartShowsTheDefaults()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    QCOMPARE(pDlg->windowTitle(), QStringLiteral("Vantrel"));
    // The expected geometry goes through CDialogUnits of the dialog's own font, so the checks hold
    // at any font size rather than at fixed pixels.
    const CDialogUnits du(pDlg->font());
    QCOMPARE(pDlg->size(), du.Size(506, 366));
    // Equal minimum and maximum sizes fix the window's size; the next check makes sure no minimize
    // or maximize button is offered either.
    QCOMPARE(pDlg->minimumSize(), pDlg->maximumSize());
    QVERIFY(!(pDlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnStart")->geometry(), du.Rect(13, 324, 93, 20));
    QCOMPARE(LogOf(pDlg.get())->geometry(), du.Rect(7, 184, 492, 131));

    auto* pPort = Ctrl<QComboBox>(pDlg.get(), "m_cbPort");
    // Index n shows COM(n+1) for n from 0 to 11, and index 12 is AUTOCHECK; the settings tests
    // below rely on this when PortNum=2 selects COM3 and PortNum=12 selects AUTOCHECK.
    QCOMPARE(pPort->count(), 13);
    QCOMPARE(pPort->currentIndex(), 0);
    QVERIFY(pPort->currentText().startsWith(QLatin1String("COM1")));
    QCOMPARE(pPort->itemText(12), QStringLiteral("AUTOCHECK"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbBaudRate")->currentText(), QStringLiteral("115200"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbDataBits")->currentText(), QStringLiteral("8"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbParity")->currentText(), QStringLiteral("None"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbStopBits")->currentText(), QStringLiteral("1"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbSendMode")->currentText(), QStringLiteral("按16进制"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen")->text(), QStringLiteral("1024"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editRepeatTimes")->text(), QStringLiteral("1"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editTimeInterval")->text(), QStringLiteral("1000"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath")->text(), QString());
    QVERIFY(Ctrl<QRadioButton>(pDlg.get(), "m_radioFirmware")->isChecked());
    QVERIFY(!Ctrl<QCheckBox>(pDlg.get(), "m_checkChipType")->isEnabled());
    QVERIFY(!Ctrl<QProgressBar>(pDlg.get(), "m_progress")->isVisible());
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnStart")->text(), QStringLiteral("&Start Downloading"));
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort")->text(), QStringLiteral("打开串口"));

    const QString strLog = LogText(pDlg.get());
    // QVERIFY2 prints the whole log on failure, so a wrong port-search heading shows what was
    // written instead.
    QVERIFY2(strLog.startsWith(QLatin1String("-- Find serial port:\n")), qPrintable(strLog));
    QVERIFY(strLog.endsWith(QLatin1String("-- -------------------------------------------------\n")));
    // A first start writes the defaults.
    QVERIFY(env.IniText().find("UsedTimes=1") != std::string::npos);

    // Focus starts on the start button; Tab visits every push button, combo,
    // edit and the log, and skips radios, labels, groups, the progress bar
    // and the check box while it is disabled.
    QCOMPARE(FocusName(), QStringLiteral("m_btnStart"));
    // Tab is pressed exactly expected.size() times, so a last entry of m_btnStart shows the chain
    // wraps back to where the focus began.
    const QStringList expected = {"m_cbPort",       "m_btnSelectFile", "m_richLog",         "m_editFilePath",
                                  "m_cbBaudRate",   "m_cbDataBits",    "m_cbParity",        "m_cbStopBits",
                                  "m_btnOpenPort",  "m_editFrameLen",  "m_editRepeatTimes", "m_editTimeInterval",
                                  "m_editSend",     "m_btnAutoSend",   "m_btnReceive",      "m_btnClear",
                                  "m_cbSendMode",   "m_btnManualSend", "m_editVerMajor",    "m_editVerMinor",
                                  "m_editVerPatch", "m_btnStart"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // Each press goes to whatever widget has the focus now, so the list records the chain as
        // the keyboard walks it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << FocusName();
    }
    QCOMPARE(visited, expected);
    // Picking the program radio enables the check box, which then joins the chain right after
    // m_editVerPatch.
    QTest::mouseClick(Ctrl<QRadioButton>(pDlg.get(), "m_radioProgram"), Qt::LeftButton);
    Ctrl<QLineEdit>(pDlg.get(), "m_editVerPatch")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("m_checkChipType"));
}

void CDialogTests::UsedSettingsFillTheControlsAndAreSavedOnClose()
{
    CGuiEnv env;
    const std::string strPinned = env.m_dir.Path("pinned-tty");
    // Each value is a list index, not the shown text: DataBit=0 selects "5", CsBit=4 "Space",
    // StopBit=2 "2", SendType=0 the ASCII mode, PortNum=12 AUTOCHECK, and BaudRate=99 lies past
    // the end of the rate list.
    env.WriteIni("StopBit=2\r\nPortNum=12\r\nDataBit=0\r\nCsBit=4\r\nBaudRate=99\r\nSendType=0\r\n"
                 "FrameLen=512\r\nRepeatTimes=3\r\nTimeInterval=250\r\n",
                 "1.2.*", {{3, strPinned}});
    auto pDlg = ShowDialog();
    auto* pPort = Ctrl<QComboBox>(pDlg.get(), "m_cbPort");
    auto* pBaud = Ctrl<QComboBox>(pDlg.get(), "m_cbBaudRate");
    QCOMPARE(pPort->currentText(), QStringLiteral("AUTOCHECK"));
    // A pinned entry shows the COM name, two spaces, then the path it is pinned to.
    QCOMPARE(pPort->itemText(2), QStringLiteral("COM3  ") + QString::fromStdString(strPinned));
    QCOMPARE(pBaud->currentIndex(), -1);  // out of range: nothing selected
    QCOMPARE(pBaud->currentText(), QString());
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbDataBits")->currentText(), QStringLiteral("5"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbParity")->currentText(), QStringLiteral("Space"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbStopBits")->currentText(), QStringLiteral("2"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbSendMode")->currentText(), QStringLiteral("按ASCII码"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen")->text(), QStringLiteral("512"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editRepeatTimes")->text(), QStringLiteral("3"));
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editTimeInterval")->text(), QStringLiteral("250"));
    // The port search lists the pinned path under its number.
    const QString strLog = LogText(pDlg.get());
    QVERIFY2(strLog.contains(QStringLiteral("\nCOM3  ") + QString::fromStdString(strPinned) + QLatin1Char('\n')),
             qPrintable(strLog));

    // The operator picks another rate and another port, types a frame length
    // (an edit that exchanges nothing as it changes), then closes with Esc.
    pBaud->setCurrentIndex(2);
    // Index 4 is COM5 and is saved as PortNum=4; index 2 of the rates is saved as BaudRate=2,
    // again indexes rather than texts.
    pPort->setCurrentIndex(4);
    auto* pFrameLen = Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen");
    pFrameLen->setFocus();
    // Ctrl+A selects the stored 512 so the typed digits replace it instead of joining it.
    QTest::keyClick(pFrameLen, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(pFrameLen, QStringLiteral("2000"));
    QTest::keyClick(pDlg.get(), Qt::Key_Escape);
    QVERIFY(!pDlg->isVisible());
    const std::string strIni = env.IniText();
    // Every setting is checked, changed and unchanged alike, each with its own CRLF line end;
    // DataBit, CsBit and SendType come back as the indexes they were loaded with.
    for (const char* pLine : {"BaudRate=2\r\n", "PortNum=4\r\n", "StopBit=2\r\n", "DataBit=0\r\n", "CsBit=4\r\n",
                              "SendType=0\r\n", "FrameLen=2000\r\n", "RepeatTimes=3\r\n", "TimeInterval=250\r\n"})
        QVERIFY2(strIni.find(pLine) != std::string::npos, pLine);
    // The COM3 pin written by WriteIni is saved back with the same path.
    QVERIFY(strIni.find("COM3=" + strPinned + "\r\n") != std::string::npos);
}

void CDialogTests::PortBoxShowsTheComNameWholeAndAsMuchOfThePathAsFits()
{
    CGuiEnv env;
    // Spaces, Chinese characters and a long device name make the entry far wider than the closed
    // box.
    const QString strPath = QString::fromStdString(
        env.m_dir.Path("a rather long folder name/串口 设备/ttyVANTREL-simulated-device-0123456789"));
    env.WriteIni("PortNum=2\r\n", "", {{3, strPath.toStdString()}});
    auto pDlg = ShowDialog();
    auto* pPort = Ctrl<CPortComboBox>(pDlg.get(), "m_cbPort");
    const QFontMetrics metrics = pPort->fontMetrics();
    // TextRect is the area the closed text must fit in; the next check makes sure that area lies
    // inside the box itself.
    const QRect textRect = pPort->TextRect();
    QVERIFY(pPort->rect().contains(textRect));

    const QString strFull = QStringLiteral("COM3  ") + strPath;
    QCOMPARE(pPort->itemText(2), strFull);
    QCOMPARE(pPort->toolTip(), strFull);
    QCOMPARE(pPort->itemData(2, Qt::ToolTipRole).toString(), strFull);
    // Closed: the name whole, then the path's beginning and end around "…".
    const QString strClosed = pPort->ClosedText();
    QVERIFY2(strClosed.startsWith(QLatin1String("COM3  /")), qPrintable(strClosed));
    // U+2026 is the ellipsis that joins the path's beginning to its end; the last character of the
    // path must survive.
    QVERIFY2(strClosed.contains(QChar(0x2026)) && strClosed.endsWith(strPath.right(1)), qPrintable(strClosed));
    QVERIFY(metrics.horizontalAdvance(strClosed) <= textRect.width());

    // Items without a path show whole, AUTOCHECK too; the tooltip follows.
    for (int nIndex : {0, 12}) {
        pPort->setCurrentIndex(nIndex);
        QCOMPARE(pPort->ClosedText(), pPort->itemText(nIndex));
        QVERIFY(metrics.horizontalAdvance(pPort->ClosedText()) <= textRect.width());
        QCOMPARE(pPort->toolTip(), pPort->itemText(nIndex));
    }

    // Open: the list is as wide as the longest item.
    pPort->showPopup();
    // The popup may show after showPopup returns, so QTRY waits for the view before measuring it.
    QTRY_VERIFY(pPort->view()->isVisible());
    QVERIFY2(pPort->view()->viewport()->width() >= metrics.horizontalAdvance(strFull),
             qPrintable(QString::number(pPort->view()->viewport()->width())));
    pPort->hidePopup();
}

void CDialogTests::DialogUnitsComeFromTheFontSizeSoTheDialogFitsSmallScreens()
{
    // The template's 宋体 9 pt at 96 dpi: a 12 px font, 506 × 366 units.
    QFont font12 = DialogFont();
    font12.setPixelSize(12);
    // The expected sizes are units × pixel size ÷ 8 in each direction, rounded: 506 × 12 ÷ 8 = 759
    // and 366 × 12 ÷ 8 = 549; at 18 px, 506 × 18 ÷ 8 = 1138.5 gives 1139 and 366 × 18 ÷ 8 = 823.5
    // gives 824.
    QCOMPARE(CDialogUnits(font12).Size(506, 366), QSize(759, 549));
    QFont font18 = DialogFont();
    font18.setPixelSize(18);
    QCOMPARE(CDialogUnits(font18).Size(506, 366), QSize(1139, 824));

    CGuiEnv env;
    auto pDlg = ShowDialog();
    // The vertical base of the dialog's own font must equal the pixel size QFontInfo reports for
    // it.
    QCOMPARE(CDialogUnits(pDlg->font()).m_nBaseY, QFontInfo(pDlg->font()).pixelSize());
    qInfo("dialog %d x %d logical pixels at %d dpi", pDlg->width(), pDlg->height(), pDlg->logicalDpiY());
    // With room for a title bar, it fits a screen of 1024 × 700 logical pixels.
    QVERIFY(pDlg->width() <= 1024);
    // The 40 pixels leave room for a title bar within the 700-pixel screen height.
    QVERIFY(pDlg->height() + 40 <= 700);
    // This screen has room: the page is the whole window, every control on it.
    auto* pPage = Ctrl<QWidget>(pDlg.get(), "m_page");
    QCOMPARE(pDlg->size(), pPage->size());
    QCOMPARE(pPage->mapTo(pDlg.get(), QPoint(0, 0)), QPoint(0, 0));
    // Only direct children of the page count, and windows and hidden widgets are skipped, so the
    // hidden progress bar does not have to fit.
    for (QWidget* pChild : pPage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!pChild->isWindow() && pChild->isVisible())
            QVERIFY2(pPage->rect().contains(pChild->geometry()), qPrintable(pChild->objectName()));
    }
}

void CDialogTests::ReadingExchangeStopsAtTheFirstEditWithoutAnInteger()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    // The answerer records each box in m_seen; m_onBox's string is kept with each box, here the
    // name of the focused widget at that moment.
    CBoxAnswerer answerer;
    answerer.m_onBox = [] { return FocusName(); };
    auto* pInterval = Ctrl<QLineEdit>(pDlg.get(), "m_editTimeInterval");

    // The frame length and the path edits exchange nothing as they change.
    Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen")->setText(QString());
    Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath")
        ->setText(QString::fromStdString(env.m_dir.Write("x.hex", ":0100000055AA\n:00000001FF\n")));
    // Emptying the frame length and setting the path raised no box, although the frame length is
    // now not an integer.
    QCOMPARE(answerer.m_seen.size(), size_t(0));
    Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen")->setText(QStringLiteral("2048"));

    // The interval edit does: emptied, it stops the exchange with a box and
    // takes the focus; the frame length before it was read.
    pInterval->setFocus();
    QTest::keyClick(pInterval, Qt::Key_A, Qt::ControlModifier);
    // With the whole text selected, Delete empties the edit, and that change alone raises the box.
    QTest::keyClick(pInterval, Qt::Key_Delete);
    QCOMPARE(answerer.m_seen.size(), size_t(1));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("请键入一个整数。"));
    QCOMPARE(answerer.m_seen[0].strCaption, CLoaderDlg::BoxCaption());
    QCOMPARE(pDlg->focusWidget(), pInterval);

    // A change after it reads nothing past the bad edit.
    Ctrl<QLineEdit>(pDlg.get(), "m_editRepeatTimes")->setText(QStringLiteral("5"));
    QCOMPARE(answerer.m_seen.size(), size_t(2));
    QCOMPARE(pDlg->focusWidget(), pInterval);

    // The start button, as the Enter key, reports the bad edit and still
    // runs, with the values read before it.
    QTest::keyClick(pInterval, Qt::Key_Return);
    QCOMPARE(answerer.m_seen.size(), size_t(3));
    QTRY_VERIFY2_WITH_TIMEOUT(LogText(pDlg.get()).contains(QLatin1String("## Open COM1 failed, BaudRate = 115200.")),
                              qPrintable(LogText(pDlg.get())), 10000);
    // The button's text comes back once the run is over; both waits allow 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(Ctrl<QPushButton>(pDlg.get(), "m_btnStart")->text(), QStringLiteral("&Start Downloading"),
                              10000);

    // Closing asks nothing more: the bad edit keeps its last value, the
    // others are saved as they stand.
    pDlg->close();
    QCOMPARE(answerer.m_seen.size(), size_t(3));
    const std::string strIni = env.IniText();
    QVERIFY(strIni.find("FrameLen=2048\r\n") != std::string::npos);
    // 1000 is the value the interval edit held before it was emptied.
    QVERIFY(strIni.find("TimeInterval=1000\r\n") != std::string::npos);
    QVERIFY(strIni.find("RepeatTimes=5\r\n") != std::string::npos);
}

void CDialogTests::ChipTypeCheckFollowsTheBurnType()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    auto* pCheck = Ctrl<QCheckBox>(pDlg.get(), "m_checkChipType");
    QTest::mouseClick(Ctrl<QRadioButton>(pDlg.get(), "m_radioProgram"), Qt::LeftButton);
    QVERIFY(pCheck->isEnabled());
    QTest::mouseClick(pCheck, Qt::LeftButton);
    QVERIFY(pCheck->isChecked());
    // For each other burn type, program is picked first so the box is enabled, then the other
    // radio is clicked and the box must turn disabled.
    for (const char* pRadio : {"m_radioEmulator", "m_radioFirmware"}) {
        QTest::mouseClick(Ctrl<QRadioButton>(pDlg.get(), "m_radioProgram"), Qt::LeftButton);
        QVERIFY(pCheck->isEnabled());
        QTest::mouseClick(Ctrl<QRadioButton>(pDlg.get(), pRadio), Qt::LeftButton);
        QVERIFY(Ctrl<QRadioButton>(pDlg.get(), pRadio)->isChecked());
        QVERIFY(!pCheck->isEnabled());
        QVERIFY(pCheck->isChecked());  // kept while disabled
    }
}

void CDialogTests::LogShowsColoursAndLineEndsAndKeepsTheNewestInView()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    CLogPanel* pLog = LogOf(pDlg.get());
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnClear"), Qt::LeftButton);
    QCOMPARE(pLog->toPlainText(), QString());

    struct CPiece {
        const char* pText;
        int nColour;
        QColor colour;
    };
    // Codes 0 to 4 each have their own colour; 5 and 77, beyond those codes, come out black like
    // code 0.
    const CPiece pieces[] = {
        {"k", 0, QColor(0, 0, 0)},   {"d", 1, QColor(150, 0, 0)}, {"r", 2, QColor(255, 0, 0)},
        {"b", 3, QColor(0, 0, 250)}, {"g", 4, QColor(0, 120, 0)}, {"x", 5, QColor(0, 0, 0)},
        {"y", 77, QColor(0, 0, 0)},
    };
    // No piece has a line end, so all seven form one block "kdrbgxy", one character per colour
    // code.
    for (const CPiece& piece : pieces)
        pDlg->AppendLog(piece.pText, piece.nColour);
    const QTextBlock first = pLog->document()->firstBlock();
    QCOMPARE(first.text(), QStringLiteral("kdrbgxy"));
    for (int i = 0; i < int(std::size(pieces)); ++i) {
        QTextCursor cursor(pLog->document());
        cursor.setPosition(i + 1);  // the format of the character before
        QCOMPARE(cursor.charFormat().foreground().color(), pieces[i].colour);
    }

    // "\r\n" ends a line, also when split over two appends; an operator's
    // selection does not move the text's place, and the newest stays in view.
    pDlg->AppendLog("\r\nsecond\r", 0);
    pDlg->AppendLog("\nthird\r\n", 0);
    QCOMPARE(pLog->toPlainText(), QStringLiteral("kdrbgxy\nsecond\nthird\n"));
    // Two hundred filler lines make the text taller than the view so the vertical scroll bar has a
    // range to check.
    for (int i = 0; i < 200; ++i)
        pDlg->AppendLog("filler line\r\n", 0);
    // An operator's selection and a scroll to the top; the next append must clear the one and undo
    // the other.
    pLog->selectAll();
    pLog->verticalScrollBar()->setValue(0);
    pDlg->AppendLog("newest", 2);
    QVERIFY(pLog->toPlainText().endsWith(QLatin1String("filler line\nnewest")));
    QVERIFY(!pLog->textCursor().hasSelection());
    // Appending must leave the document unmodified, as an operator's edit would not.
    QVERIFY(!pLog->document()->isModified());
    QVERIFY(pLog->verticalScrollBar()->maximum() > 0);
    QCOMPARE(pLog->verticalScrollBar()->value(), pLog->verticalScrollBar()->maximum());
}

void CDialogTests::LogDropsTheOldestTextPastItsLimit()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    CLogPanel* pLog = LogOf(pDlg.get());
    // 3000 lines of 50 characters: 150,000 characters with their line ends.
    for (int i = 0; i < 3000; ++i)
        pDlg->View().AppendLog(
            QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')).leftJustified(49, '.').toStdString() + "\r\n",
            i % 5);
    // Dropping whole lines leaves the count under the limit but within less than one line of it.
    QVERIFY(pLog->CharacterCount() <= CLogPanel::kLogLimit);
    QVERIFY(pLog->CharacterCount() > CLogPanel::kLogLimit - 50);
    const QString strText = pLog->toPlainText();
    QVERIFY(strText.startsWith(QLatin1String("line ")));  // whole lines go
    QVERIFY(strText.endsWith(QStringLiteral("line 02999 ").leftJustified(49, '.') + QLatin1Char('\n')));
    QVERIFY(!strText.contains(QLatin1String("line 00000")));
    // CharacterCount is the text's length plus one more per '\n', so each line end counts as the
    // two characters "\r\n" that were appended.
    QCOMPARE(pLog->CharacterCount(), int(strText.size() + strText.count(QLatin1Char('\n'))));

    // One piece longer than the limit: its newest part fills the log.
    std::string strHuge(CLogPanel::kLogLimit + 1000, 'a');
    strHuge.replace(strHuge.size() - 4, 4, "TAIL");
    pDlg->AppendLog(strHuge, 0);
    // After the piece the log holds exactly the limit, all of it from this piece.
    QCOMPARE(pLog->CharacterCount(), CLogPanel::kLogLimit);
    QVERIFY(pLog->toPlainText().endsWith(QLatin1String("aaaTAIL")));
}

void CDialogTests::LongLinesKeepTheirNewestPartWithoutStallingTheWindow_data()
{
    // nLength is in millions of bytes; nPieces is how many appends the line is cut into.
    QTest::addColumn<qsizetype>("nLength");
    QTest::addColumn<int>("nPieces");
    QTest::newRow("1 MB line") << qsizetype(1) << 1;
    QTest::newRow("50 MB line") << qsizetype(50) << 1;
    QTest::newRow("1 MB line in 4096 pieces") << qsizetype(1) << 4096;
}

void CDialogTests::LongLinesKeepTheirNewestPartWithoutStallingTheWindow()
{
    QFETCH(qsizetype, nLength);
    QFETCH(int, nPieces);
    CGuiEnv env;
    auto pDlg = ShowDialog();
    CLogPanel* pLog = LogOf(pDlg.get());
    pDlg->AppendLog("an older line\r\n", 0);
    // Without wrapping the long line stays one visual line, which is why a horizontal scroll bar
    // is checked below.
    QCOMPARE(pLog->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A line as a reader reports a file's line: megabytes of it, with a
    // Chinese character now and then, and a line end.
    std::string strLine = "##  Invalid format: ";
    // nLength 1 gives 1,000,000 bytes; the 64 spare bytes in the reserve cover the loop's last
    // unit and the line's tail.
    const size_t nBytes = static_cast<size_t>(nLength) * 1000 * 1000;
    strLine.reserve(nBytes + 64);
    // Each unit is 16 hex digits, a three-byte character and a colon, 20 bytes; the opening text
    // is also 20 bytes, so the line's body stops at exactly nBytes.
    while (strLine.size() < nBytes)
        strLine += "0123456789ABCDEF\xE4\xB8\xAD:";
    strLine += ". (L1)\r\n";
    std::vector<std::string> pieces;
    // The piece size is rounded up so no more than nPieces pieces result: for 1 MB in 4096 pieces,
    // 1,000,008 ÷ 4096 + 1 = 245 bytes each, and cuts fall anywhere, inside the three-byte
    // character too.
    const size_t nPiece = strLine.size() / static_cast<size_t>(nPieces) + 1;
    for (size_t i = 0; i < strLine.size(); i += nPiece)
        pieces.push_back(strLine.substr(i, nPiece));

    // The worker's calls queue up and reach the UI thread in one batch.
    std::thread worker([&] {
        for (const std::string& strPiece : pieces)
            pDlg->View().AppendLog(strPiece, 2);
    });
    worker.join();
    // The timer measures handling every queued call plus one repaint, the time the window could
    // not respond.
    QElapsedTimer busy;
    busy.start();
    QCoreApplication::processEvents();
    pLog->viewport()->repaint();
    const qint64 nBusyMs = busy.elapsed();
    qInfo("UI thread busy for %lld ms with a %lld MB line in %d pieces", static_cast<long long>(nBusyMs),
          static_cast<long long>(nLength), nPieces);

    // The newest part fills the log; the older line had to go.
    const QString strText = pLog->toPlainText();
    // The line's end must arrive whole, the last three-byte character rejoined even when the
    // pieces cut through it.
    QVERIFY(strText.endsWith(QStringLiteral("中:. (L1)\n")));
    QVERIFY(!strText.contains(QLatin1String("older")));
    QVERIFY(pLog->CharacterCount() <= CLogPanel::kLogLimit);
    // The newest part fills the log to within 8 characters of its limit.
    QVERIFY(pLog->CharacterCount() > CLogPanel::kLogLimit - 8);
    QCOMPARE(pLog->CharacterCount(), int(strText.size() + strText.count(QLatin1Char('\n'))));
    QCOMPARE(pLog->document()->blockCount(), 2);  // the long line and the empty one after it
    QVERIFY(pLog->horizontalScrollBar()->maximum() > 0);
    // Red to its end.
    QTextCursor cursor(pLog->document());
    // Position 1 reads the first character's format, which must be red from colour code 2.
    cursor.setPosition(1);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(255, 0, 0));
    // Only a freeze of many seconds fails here; the figure is printed above.
    QVERIFY2(nBusyMs < 20000, qPrintable(QString::number(nBusyMs)));

    // The next line shows after it, and the log stays within its limit.
    pDlg->AppendLog("-- next\r\n", 0);
    QVERIFY(pLog->toPlainText().endsWith(QLatin1String(". (L1)\n-- next\n")));
    QVERIFY(pLog->CharacterCount() <= CLogPanel::kLogLimit);
}

void CDialogTests::WorkerThreadsReachTheLogInOrderAndBoxesBlockThem()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnClear"), Qt::LeftButton);
    CLoaderView& view = pDlg->View();
    // Each thread writes kLines lines, so the log must end with 2 × kLines line ends.
    constexpr int kLines = 3000;
    // One thread appends two lines per piece, the other one: pieces come out
    // whole (A's pairs stay together) and each thread's in its order.
    std::thread a([&view] {
        for (int i = 0; i < kLines; i += 2)
            view.AppendLog("A" + std::to_string(i) + "\r\nA" + std::to_string(i + 1) + "\r\n", 3);
    });
    std::thread b([&view] {
        for (int i = 0; i < kLines; ++i)
            view.AppendLog("B" + std::to_string(i) + "\r\n", 4);
    });
    a.join();
    b.join();
    // The threads are done, but their calls still reach the log through the UI thread's events,
    // which QTRY keeps running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(LogText(pDlg.get()).count(QLatin1Char('\n')) == 2 * kLines, 10000);
    int nNextA = 0;
    int nNextB = 0;
    QString strPrevious;
    // nNextA and nNextB count lines seen per thread, and each line must carry the next number for
    // its letter.
    for (const QString& strLine : LogText(pDlg.get()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // After A0 is read nNextA is 1, and the following line must have A0 before it; if B0 came
        // between A0 and A1, then on reaching A1 the line before is B0 and the check fails.
        if (nNextA % 2 == 1)
            QCOMPARE(strPrevious, QStringLiteral("A%1").arg(nNextA - 1));
        if (strLine.startsWith(QLatin1Char('A')))
            QCOMPARE(strLine, QStringLiteral("A%1").arg(nNextA++));
        else
            QCOMPARE(strLine, QStringLiteral("B%1").arg(nNextB++));
        strPrevious = strLine;
    }
    QCOMPARE(nNextA, kLines);
    QCOMPARE(nNextB, kLines);

    // A box from a worker blocks it until answered; what it logged before
    // the box is shown before the box.
    std::atomic<int> nDone {0};
    // The answers go out in order: Ok to the plain box, No to the first question, Yes to the
    // second.
    CBoxAnswerer answerer({QMessageBox::Ok, QMessageBox::No, QMessageBox::Yes});
    // The note holds how far the worker got and whether "before" already ends the log, so "0
    // logged" on the first box shows the worker is held at the box and its earlier line is shown.
    answerer.m_onBox = [&] {
        return QStringLiteral("%1 %2")
            .arg(nDone.load())
            .arg(LogText(pDlg.get()).endsWith(QLatin1String("before\n")) ? "logged" : "not logged");
    };
    // bFirst starts true so only the No answer can make it false.
    bool bFirst = true;
    bool bSecond = false;
    std::thread worker([&] {
        view.AppendLog("before\r\n", 0);
        view.ShowMessageBox("box from the worker");
        nDone = 1;
        bFirst = view.AskYesNo("first question");
        nDone = 2;
        bSecond = view.AskYesNo("second question");
        nDone = 3;
    });
    // The worker's boxes show only while the UI thread runs its event loop, which QTRY does while
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(nDone.load(), 3, 10000);
    worker.join();
    QCOMPARE(answerer.m_seen.size(), size_t(3));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("box from the worker"));
    QCOMPARE(answerer.m_seen[0].strNote, QStringLiteral("0 logged"));
    QCOMPARE(answerer.m_seen[1].strNote, QStringLiteral("1 logged"));
    QCOMPARE(answerer.m_seen[2].strNote, QStringLiteral("2 logged"));
    QVERIFY(!bFirst);
    QVERIFY(bSecond);
}

void CDialogTests::PortButtonOpensAndClosesThePinnedPort()
{
    CGuiEnv env;
    CPtyPair pty;
    // PortNum=2 selects COM3, whose pinned path is the pseudo-terminal's slave side.
    env.WriteIni("PortNum=2\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    auto* pButton = Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort");
    // The log below shows index 5 as 38400.
    Ctrl<QComboBox>(pDlg.get(), "m_cbBaudRate")->setCurrentIndex(5);
    QTest::mouseClick(pButton, Qt::LeftButton);
    // The log line names the port, rate, data bits, parity letter and stop bits.
    QVERIFY2(LogText(pDlg.get()).endsWith(QStringLiteral("串口打开正常:COM3,38400,8,N,1\n")),
             qPrintable(LogText(pDlg.get())));
    QCOMPARE(pButton->text(), QStringLiteral("关闭串口"));
    // Opening saves the settings at once.
    QVERIFY(env.IniText().find("BaudRate=5\r\n") != std::string::npos);

    // A second click on the same button closes the port and restores its text.
    QTest::mouseClick(pButton, Qt::LeftButton);
    QVERIFY(LogText(pDlg.get()).endsWith(QStringLiteral("串口关闭正常!\n")));
    QCOMPARE(pButton->text(), QStringLiteral("打开串口"));
}

void CDialogTests::TerminalSendsHexAndCodePage936Bytes()
{
    CGuiEnv env;
    CPtyPair pty;
    env.WriteIni("PortNum=2\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort"), Qt::LeftButton);
    auto* pSend = Ctrl<QLineEdit>(pDlg.get(), "m_editSend");
    auto* pMode = Ctrl<QComboBox>(pDlg.get(), "m_cbSendMode");
    auto* pManual = Ctrl<QPushButton>(pDlg.get(), "m_btnManualSend");

    struct CCase {
        int nMode;
        const char* pTyped;
        QByteArray expected;
    };
    // Mode 1 is hex, where pairs may be split by spaces and either case; mode 0 sends text as code
    // page 936, so 中 becomes d6 d0 and A becomes 41.
    const CCase cases[] = {
        {1, "41 42 0d ff", QByteArray::fromHex("41420dff")},
        {1, "0102zz03", QByteArray()},  // not hex: nothing at all, and the log says why
        {0, "中A", QByteArray::fromHex("d6d041")},
    };
    for (const CCase& c : cases) {
        pMode->setCurrentIndex(c.nMode);
        // Typed text; Chinese characters come from an input method, not keys.
        pSend->setText(QString::fromUtf8(c.pTyped));
        QTest::mouseClick(pManual, Qt::LeftButton);
        // A not-hex text must send nothing, so an empty vector is expected.
        QCOMPARE(pty.Receive(100), Bytes(c.expected));
    }
    QVERIFY2(LogText(pDlg.get()).contains(QStringLiteral("## \"0102zz03\" is not hex: nothing was sent\n")),
             qPrintable(LogText(pDlg.get())));
}

void CDialogTests::TerminalReceivesIntoTheLogWhileSwitchedOn()
{
    CGuiEnv env;
    CPtyPair pty;
    env.WriteIni("PortNum=2\r\nTimeInterval=20\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    auto* pReceive = Ctrl<QPushButton>(pDlg.get(), "m_btnReceive");
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort"), Qt::LeftButton);
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnClear"), Qt::LeftButton);

    // 0xD6 is the first byte of 中, as the send test shows, so at first only "hello\n" can be
    // shown.
    pty.Send({'h', 'e', 'l', 'l', 'o', '\r', '\n', 0xD6});
    // The bytes already wait on the port before receiving is switched on, and still appear.
    QTest::mouseClick(pReceive, Qt::LeftButton);
    QCOMPARE(pReceive->text(), QStringLiteral("停止接收"));
    QTRY_COMPARE_WITH_TIMEOUT(LogText(pDlg.get()), QStringLiteral("hello\n"), 5000);
    pty.Send({0xD0, 'w'});  // the character's second byte comes with a later poll
    QTRY_COMPARE_WITH_TIMEOUT(LogText(pDlg.get()), QStringLiteral("hello\n中w"), 5000);

    QTest::mouseClick(pReceive, Qt::LeftButton);
    QCOMPARE(pReceive->text(), QStringLiteral("开始接收"));
    // Once switched off, a later byte must not reach the log within 200 ms.
    pty.Send({'z'});
    QTest::qWait(200);
    QCOMPARE(LogText(pDlg.get()), QStringLiteral("hello\n中w"));
}

void CDialogTests::AutoSendRepeatsUntilSwitchedOff()
{
    CGuiEnv env;
    CPtyPair pty;
    env.WriteIni("PortNum=2\r\nTimeInterval=20\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    auto* pAuto = Ctrl<QPushButton>(pDlg.get(), "m_btnAutoSend");
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort"), Qt::LeftButton);
    // The send mode is still the default hex, so "5A" is the single byte 0x5A.
    QTest::keyClicks(Ctrl<QLineEdit>(pDlg.get(), "m_editSend"), QStringLiteral("5A"));

    QTest::mouseClick(pAuto, Qt::LeftButton);
    QCOMPARE(pAuto->text(), QStringLiteral("停止发送"));
    std::vector<uint8_t> received;
    // Each retry adds what has arrived so far, until at least four bytes show the send repeating.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::vector<uint8_t> more = pty.Receive(0);
            received.insert(received.end(), more.begin(), more.end());
            return received.size() >= 4;
        }(),
        5000);
    // Every byte received is 0x5A, so each repeat sends the same single byte and nothing more.
    QCOMPARE(received, std::vector<uint8_t>(received.size(), 0x5A));

    QTest::mouseClick(pAuto, Qt::LeftButton);
    QCOMPARE(pAuto->text(), QStringLiteral("自动发送"));
    // Bytes already on their way are drained first; after 200 ms more nothing new may arrive.
    pty.Receive(50);
    QTest::qWait(200);
    QVERIFY(pty.Receive(0).empty());
}

void CDialogTests::AboutBoxFromTheContextMenu()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    QString strEntry;
    QString strCaption;
    QStringList texts;
    QSize size;
    int nMenuActions = 0;
    bool bIcon = false;
    bool bDefault = false;
    // The callback is called again and again while the menu is open; it picks the first entry and
    // presses Return.
    CPoller menuPoller([&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!pMenu)
            return;
        nMenuActions = int(pMenu->actions().size());
        pMenu->setActiveAction(pMenu->actions().front());
        strEntry = pMenu->actions().front()->text();
        QTest::keyClick(pMenu, Qt::Key_Return);
        // tried again while the menu stays open
    });
    CPoller aboutPoller([&] {
        QWidget* pModal = QApplication::activeModalWidget();
        // The dialog itself is modal too, so only another visible modal widget is taken as the
        // about box.
        if (!pModal || pModal == pDlg.get() || !pModal->isVisible())
            return;
        strCaption = pModal->windowTitle();
        size = pModal->size();
        texts.clear();
        for (const char* pName : {"m_staticVersion", "m_staticWhat"})
            texts << Ctrl<QLabel>(pModal, pName)->text();
        bIcon = !Ctrl<QLabel>(pModal, "m_staticIcon")->pixmap().isNull();
        auto* pOk = Ctrl<QPushButton>(pModal, "m_btnOk");
        bDefault = pOk->isDefault();
        QTest::mouseClick(pOk, Qt::LeftButton);
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pDlg->mapToGlobal(at));
    QApplication::sendEvent(pDlg.get(), &event);  // returns once menu and box are done
    QCOMPARE(nMenuActions, 2);                    // the about box, and the language menu
    QVERIFY(bIcon);
    QVERIFY(bDefault);
    QCOMPARE(strCaption, QStringLiteral("关于 Vantrel"));
    // The box's size is 235 × 55 dialog units of the dialog's font.
    QCOMPARE(size, CDialogUnits(pDlg->font()).Size(235, 55));
    QCOMPARE(strEntry, QStringLiteral("关于 Vantrel(&A)..."));
    QCOMPARE(texts.size(), 2);
    // The version label is the name, kVantrelVersion and " 版".
    QCOMPARE(texts[0], QString::fromStdString(std::string("Vantrel ") + kVantrelVersion + " 版"));
    QVERIFY(!texts[1].isEmpty());
    // Closing the about box leaves the dialog shown.
    QVERIFY(pDlg->isVisible());
}

void CDialogTests::EnterSendsFromTheSendEditAndPressesTheDefaultButtonElsewhere()
{
    CGuiEnv env;
    CPtyPair pty;
    env.WriteIni("PortNum=2\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort"), Qt::LeftButton);
    auto* pStart = Ctrl<QPushButton>(pDlg.get(), "m_btnStart");
    // The spy counts clicks on the start button, which is what Enter would set off from a plain
    // edit.
    QSignalSpy starts(pStart, &QPushButton::clicked);

    // In the send edit, Enter sends what was typed and starts no run.
    auto* pSend = Ctrl<QLineEdit>(pDlg.get(), "m_editSend");
    pSend->setFocus();
    QTest::keyClicks(pSend, QStringLiteral("41 42"));
    // Return and Enter each send the same bytes, so the edit keeps its text after a send.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(pSend, key);
        QCOMPARE(pty.Receive(100), Bytes(QByteArray::fromHex("4142")));
    }
    QCOMPARE(starts.count(), 0);
    QCOMPARE(pStart->text(), QStringLiteral("&Start Downloading"));
    // The port is still open after the sends.
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort")->text(), QStringLiteral("关闭串口"));

    // In any other edit it is the default button's, as ever.
    auto* pVersion = Ctrl<QLineEdit>(pDlg.get(), "m_editVerMajor");
    pVersion->setFocus();
    // Return in another edit clicks the default button once; the run that follows must end before
    // the dialog is destroyed.
    QTest::keyClick(pVersion, Qt::Key_Return);
    QCOMPARE(starts.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pStart->text(), QStringLiteral("&Start Downloading"), 10000);
}

void CDialogTests::ButtonsShowFocusAndHover()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    auto* pElsewhere = Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath");
    // The middle of the path edit, in dialog coordinates, is where the mouse rests away from every
    // button.
    const QPoint away = pElsewhere->mapTo(pDlg.get(), pElsewhere->rect().center());
    for (const char* pName : {"m_btnStart", "m_btnAutoSend", "m_btnReceive", "m_btnClear", "m_btnManualSend"}) {
        auto* pButton = Ctrl<QPushButton>(pDlg.get(), pName);
        // At rest: the focus in an edit, the mouse over it.
        pElsewhere->setFocus();
        QTest::mouseMove(pDlg.get(), away);
        QTRY_VERIFY(!pButton->underMouse());
        // The rest image has neither focus nor hover on the button; each later image must differ
        // from it.
        const QImage rest = pButton->grab().toImage();

        // Tab focus is the reason a keyboard user would give, so the button must show its focus.
        pButton->setFocus(Qt::TabFocusReason);
        QVERIFY(pButton->hasFocus());
        QVERIFY2(pButton->grab().toImage() != rest, pName);

        pElsewhere->setFocus();
        // The focus goes back to the edit, so only the hover can make this image differ.
        QTest::mouseMove(pButton, pButton->rect().center());
        QTRY_VERIFY(pButton->underMouse());
        QVERIFY2(pButton->grab().toImage() != rest, pName);
    }
}

void CDialogTests::FileButtonPutsTheChosenFileIntoThePathEdit()
{
    CGuiEnv env;
    for (const char* pFolder : {"固件 folder", "other"})
        std::filesystem::create_directories(env.m_dir.Path(pFolder));
    const QString strFile = QString::fromStdString(env.m_dir.Write("固件 folder/chosen.hex", ":00000001FF\n"));
    const QString strOther = QString::fromStdString(env.m_dir.Write("other/old.hex", ":00000001FF\n"));
    auto pDlg = ShowDialog();
    auto* pPath = Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath");
    pPath->setText(strOther);
    // The button reads the controls first: an emptied frame length (an edit
    // that exchanges nothing as it changes) is reported then.
    auto* pFrameLen = Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen");
    pFrameLen->clear();
    CBoxAnswerer answerer;
    // The same answerer serves both passes: the first click reports the emptied frame length, and
    // after 640 is set the second click must raise no further box.
    for (bool bChoose : {true, false}) {
        QString strFilter;
        QString strFolder;
        int nSeen = 0;
        // The operator types the file's path into the name edit and accepts,
        // trying again while the dialog stays open.
        CPoller poller([&] {
            auto* pFiles = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pFiles || !pFiles->isVisible())
                return;
            ++nSeen;
            strFilter = pFiles->nameFilters().join(QLatin1Char(';'));
            strFolder = pFiles->directory().absolutePath();
            if (bChoose) {
                // When the file dialog has a child edit named fileNameEdit the path is typed
                // there; otherwise selectFile picks it.
                if (auto* pName = pFiles->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    pName->setText(strFile);
                else
                    pFiles->selectFile(strFile);
                static_cast<QDialog*>(pFiles)->accept();
            } else {
                pFiles->reject();
            }
        });
        QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnSelectFile"), Qt::LeftButton);
        QVERIFY(nSeen > 0);
        // Firmware files are offered first, every format and then each, in
        // the folder of the path shown.
        QCOMPARE(strFilter, QStringLiteral("Firmware (*.hex *.asc *.srec *.s19 *.s28 *.s37 *.mot *.elf *.axf *.bin);"
                                           "Intel HEX (*.hex);ASC (*.asc);Motorola S-record (*.srec *.s19 *.s28 "
                                           "*.s37 *.mot);ELF (*.elf *.axf);raw binary (*.bin);All Files (*)"));
        // The first pass opens in the folder of strOther, shown then; the second opens in the
        // folder of strFile, which the first pass put in the edit.
        QCOMPARE(strFolder, QFileInfo(bChoose ? strOther : strFile).absolutePath());
        QCOMPARE(pPath->text(), strFile);  // a cancelled choice leaves it as it was
        QCOMPARE(answerer.m_seen.size(), size_t(1));
        QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("请键入一个整数。"));
        pFrameLen->setText(QStringLiteral("640"));
    }
}

void CDialogTests::DroppedFileBecomesThePath()
{
    CGuiEnv env;
    std::filesystem::create_directories(env.m_dir.Path("固件 2024"));
    const QString strFile = QString::fromStdString(env.m_dir.Write("固件 2024/app v1.2.hex", ":00000001FF\n"));
    const QString strOld = QStringLiteral("/old/path.hex");
    const QUrl local = QUrl::fromLocalFile(strFile);
    const QString strFolder = QString::fromStdString(env.m_dir.Path("固件 2024"));
    struct CCase {
        const char* pName;
        QList<QUrl> urls;
        QString strPath;  // the path edit afterwards
        QString strLine;  // the log's new last line, if any
    };
    // Only one local file changes the path; two files, a web address or a folder leave the old
    // path and add a red line to the log.
    const CCase cases[] = {
        {"one local file", {local}, strFile, QString()},
        {"two files",
         {local, local},
         strOld,
         QStringLiteral("## Drop one firmware file at a time: 2 files were dropped.")},
        {"a web address",
         {QUrl(QStringLiteral("https://example.com/fw.hex"))},
         strOld,
         QStringLiteral("## Only a local file can be dropped: https://example.com/fw.hex")},
        {"a folder", {QUrl::fromLocalFile(strFolder)}, strOld, QStringLiteral("## Not a file: ") + strFolder},
    };
    auto pDlg = ShowDialog();
    auto* pPath = Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath");
    for (const CCase& c : cases) {
        // Dropped on the path edit, and on the dialog beside it.
        for (QWidget* pTarget : {static_cast<QWidget*>(pPath), static_cast<QWidget*>(pDlg.get())}) {
            pPath->setText(strOld);
            const QString strLogBefore = LogText(pDlg.get());
            QMimeData data;
            data.setUrls(c.urls);
            data.setText(c.urls.front().toString());  // as file managers offer it too
            const QPoint at = pTarget == pPath ? pPath->rect().center() : QPoint(4, 4);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pTarget, &enter);
            // Both events are accepted even when the content is refused; the refusal shows in the
            // log, not by ignoring the drop.
            QVERIFY2(enter.isAccepted(), c.pName);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pTarget, &drop);
            QVERIFY2(drop.isAccepted(), c.pName);
            QCOMPARE(pPath->text(), c.strPath);
            const QString strLog = LogText(pDlg.get());
            if (c.strLine.isEmpty()) {
                QCOMPARE(strLog, strLogBefore);
            } else {
                QCOMPARE(strLog, strLogBefore + c.strLine + QLatin1Char('\n'));
                QTextCursor cursor(LogOf(pDlg.get())->document());
                // Position size − 2 reads the format of a character near the end of the new line,
                // which must be red.
                cursor.setPosition(strLog.size() - 2);
                QCOMPARE(cursor.charFormat().foreground().color(), QColor(255, 0, 0));
            }
        }
    }
}

void CDialogTests::DroppedRawBinaryAsksForItsLoadAddress()
{
    CGuiEnv env;
    const QString strFile = QString::fromStdString(env.m_dir.Write("应用.bin", "\x12\x34"));
    auto pDlg = ShowDialog();
    // The operator types the address into the question and accepts it.
    QString strCaption;
    QString strQuestion;
    QString strOffered;
    CPoller poller([&] {
        auto* pAsk = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // Once strQuestion is filled the callback does nothing, so the question is answered only
        // once.
        if (!pAsk || !pAsk->isVisible() || !strQuestion.isEmpty())
            return;
        strCaption = pAsk->windowTitle();
        strQuestion = pAsk->labelText();
        strOffered = pAsk->textValue();
        pAsk->setTextValue(QStringLiteral("0x1F000"));
        pAsk->accept();
    });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strFile)});
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &enter);
    QDropEvent drop(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &drop);
    QCOMPARE(Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath")->text(), strFile);
    // The question's caption is the program's file name without its extension.
    QCOMPARE(strCaption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QVERIFY2(strQuestion.contains(QStringLiteral("应用.bin")), qPrintable(strQuestion));
    QCOMPARE(strOffered, QStringLiteral("0x0"));
    // The typed address is saved to the settings file and reported in the log.
    QVERIFY2(env.IniText().find("BinAddress=0x1F000\r\n") != std::string::npos, env.IniText().c_str());
    QVERIFY(LogText(pDlg.get()).endsWith(QStringLiteral(" loads at 0x1F000.\n")));
}

namespace {

// Where an edit's cursor shows, in the edit; with a position given, once
// the edit has painted (and so settled its scroll) with the cursor there.
QRect CursorRect(const QLineEdit* pEdit)
{
    return pEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

int CursorX(QLineEdit* pEdit, int nPosition)
{
    // Repainting after moving the cursor lets the edit settle its scroll before the cursor's place
    // is read.
    pEdit->setCursorPosition(nPosition);
    pEdit->repaint();
    return CursorRect(pEdit).center().x();
}

}  // namespace

void CDialogTests::ALongPathShowsItsEndAndTheFrameLengthHoldsItsLargestValue()
{
    CGuiEnv env;
    // A path far longer than the edit: its end, the file's name, must show.
    std::string strFolder = "固件";
    // Eight folder levels make the path much wider than the edit.
    for (int i = 0; i < 8; ++i)
        strFolder += "/第" + std::to_string(i) + "层 release folder";
    std::filesystem::create_directories(env.m_dir.Path(strFolder));
    const QString strFile = QString::fromStdString(env.m_dir.Write(strFolder + "/app 1.2.hex", ":00000001FF\n"));
    auto pDlg = ShowDialog();
    auto* pPath = Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath");
    // Without this the end would show anyway and endShows would prove nothing.
    QVERIFY(pPath->fontMetrics().horizontalAdvance(strFile) > pPath->width());
    // The end shows when the cursor sits after the last character and its centre lies inside the
    // edit after a repaint.
    const auto endShows = [pPath] {
        pPath->repaint();
        return pPath->cursorPosition() == pPath->text().size() && pPath->rect().contains(CursorRect(pPath).center());
    };
    // Dropped.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strFile)});
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &enter);
    QDropEvent drop(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &drop);
    QCOMPARE(pPath->text(), strFile);
    QVERIFY(endShows());
    // Chosen with the file button, after a short path.
    pPath->setText(QStringLiteral("/a.hex"));
    CPoller poller([&] {
        auto* pFiles = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!pFiles || !pFiles->isVisible())
            return;
        if (auto* pName = pFiles->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            pName->setText(strFile);
        else
            pFiles->selectFile(strFile);
        static_cast<QDialog*>(pFiles)->accept();
    });
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnSelectFile"), Qt::LeftButton);
    QCOMPARE(pPath->text(), strFile);
    QVERIFY(endShows());

    // The frame length takes any int: its largest shows whole, unscrolled.
    auto* pFrameLen = Ctrl<QLineEdit>(pDlg.get(), "m_editFrameLen");
    // The largest int, 2147483647, is ten digits.
    const QString strLargest = QString::number(std::numeric_limits<int>::max());
    pFrameLen->setText(strLargest);
    const int nStart = CursorX(pFrameLen, 0);
    const int nEnd = CursorX(pFrameLen, static_cast<int>(strLargest.size()));
    // The cursor moves by exactly the text's width from first to last position, and its end still
    // lies inside the edit.
    QCOMPARE(nEnd - nStart, pFrameLen->fontMetrics().horizontalAdvance(strLargest));
    QVERIFY(pFrameLen->rect().contains(CursorRect(pFrameLen).center()));
}

void CDialogTests::HelpNamesEveryFormatTheReadersTake()
{
    CGuiEnv env;
    // The program runs with --help on the test's settings file and must exit with 0.
    const SProgramRun help = RunDialogProgram({QStringLiteral("--help")}, env.IniPath());
    QCOMPARE(help.nExit, 0);
    const QString strHelp = help.strOut;
    // The help must hold one sentence naming the formats as FirmwareFormatsText gives them.
    QVERIFY2(strHelp.contains(QString::fromStdString("The file may be " + FirmwareFormatsText() + ".\n")),
             qPrintable(strHelp));
    for (const SFirmwareFormat& format : FirmwareFormats())
        QVERIFY2(strHelp.contains(QString::fromUtf8(format.pName)), format.pName);
}

void CDialogTests::NextSerialLineShowsTheStoresNumberBesideTheStartButton()
{
    {
        // No serial numbers asked for: no line.
        CGuiEnv env;
        auto pDlg = ShowDialog();
        QVERIFY(!Ctrl<QLabel>(pDlg.get(), "m_labelNextSerial")->isVisible());
    }
    // The first env and dialog ended with the block above, so this env starts on its own settings
    // file.
    CGuiEnv env;
    env.WriteIni("", "", {});
    // The written file is read back and written again with a [production] section added: a records
    // file and a Serial entry whose number after the colon, 1042, is the one shown.
    env.m_dir.Write("vantrel.Ini", env.IniText() + "[production]\r\nRecords=" + env.m_dir.Path("runs.sqlite") +
                                       "\r\nSerial=0x7000:1042\r\n");
    auto pDlg = ShowDialog();
    auto* pLine = Ctrl<QLabel>(pDlg.get(), "m_labelNextSerial");
    QVERIFY(pLine->isVisible());
    QCOMPARE(pLine->text(), QStringLiteral("Next serial number: 1042"));

    // The dialog keeps its size; the line lies on the page, holds the largest
    // number a counter gives on one line, and covers no other control.
    const CDialogUnits du(pDlg->font());
    QCOMPARE(pDlg->size(), du.Size(506, 366));
    auto* pPage = Ctrl<QWidget>(pDlg.get(), "m_page");
    QVERIFY(pPage->rect().contains(pLine->geometry()));
    const QFontMetrics metrics = pLine->fontMetrics();
    // 18446744073709551615 is the largest 64-bit unsigned value, so this is the widest text the
    // line can hold.
    const QString strLongest = QStringLiteral("Next serial number: 18446744073709551615");
    QVERIFY2(metrics.horizontalAdvance(strLongest) <= pLine->contentsRect().width(),
             qPrintable(QString::number(pLine->contentsRect().width())));
    QVERIFY2(metrics.height() <= pLine->contentsRect().height(),
             qPrintable(QString::number(pLine->contentsRect().height())));
    // Unnamed children are reported by class name, so a failure still says which widget overlaps
    // the line.
    for (QWidget* pChild : pPage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (pChild == pLine || !pChild->isVisible())
            continue;
        const QString strName =
            pChild->objectName().isEmpty() ? pChild->metaObject()->className() : pChild->objectName();
        QVERIFY2(!pChild->geometry().intersects(pLine->geometry()), qPrintable(strName));
    }
}

// QTEST_MAIN creates the application and runs every slot; the moc include provides the Q_OBJECT
// code for a class declared in this .cpp file.
QTEST_MAIN(CDialogTests)
#include "dialog_tests.moc"
