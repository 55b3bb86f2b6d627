// Whole runs from the dialog into the simulated device on a pseudo-terminal
// pinned to COM3: success, cancelling, a box raised from inside the run, the
// downgrade question, and closing the window while a run goes on.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>

#include "common/HexWriter.h"
#include "serial/CSerialLink.h"
#include "sim/CDeviceSimulator.h"
#include "tests/gui/GuiFixture.h"

namespace {

// The exact text the dialog writes when a run is stopped early; tests match it by suffix or
// containment, so it must agree character for character.
const char* const kStoppedLine = "## Download stopped before it finished: the device is still in IAP mode.";

// Fills with byte i = (7 + 31·i) truncated to 8 bits, e.g. i=0 gives 7, i=1 gives 38, i=9 gives
// 286−256 = 30; since 31 is odd the 256-byte period holds every value once, so a misplaced or
// dropped block changes the memory comparison.
std::vector<uint8_t> Pattern(size_t nLength)
{
    std::vector<uint8_t> data(nLength);
    for (size_t i = 0; i < nLength; ++i)
        data[i] = static_cast<uint8_t>(7 + i * 31);
    return data;
}

// Notes every time the progress bar is shown or hidden.
class CVisibilityLog : public QObject {
public:
    // The filter only records and never consumes, so attaching it does not change how the widget
    // behaves.
    explicit CVisibilityLog(QWidget* pWidget) { pWidget->installEventFilter(this); }
    QStringList m_events;

protected:
    // Returning the base class result lets every event through untouched; show and hide are
    // recorded in the order they arrive.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show)
            m_events << QStringLiteral("show");
        else if (pEvent->type() == QEvent::Hide)
            m_events << QStringLiteral("hide");
        return QObject::eventFilter(pObject, pEvent);
    }
};

}  // namespace

// QTest runs each private slot as one test, calling init before and cleanup after each, so every
// test gets a fresh environment, simulator and dialog.
class CDownloadTests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void DownloadWritesTheFileAndShowsProgressOnlyDuringTheRun();
    // Each row here makes QTest run the test of the same name once, with bNextRun taken from that
    // row.
    void CancelWhileWritingStopsTheRun_data();
    void CancelWhileWritingStopsTheRun();
    void RefusedIdentifyRaisesABoxThatHoldsTheRunUntilAnswered();
    void DowngradeQuestionAnsweredNoThenYes();
    void ClosingDuringARunAsksThenStopsItFirst();
    void ClosingWhenIdleAsksNothing();
    void ARunThatEndsWhileTheCloseQuestionIsUpLeavesTheWindowWithItsVerdict();
    void AHeldEnterStartsOneRun_data();
    void AHeldEnterStartsOneRun();
    void UnpluggedDeviceEndsTheRunWithARedLine();
    void LongFirstLineOfAHexFileLeavesTheWindowServed_data();
    void LongFirstLineOfAHexFileLeavesTheWindowServed();

private:
    // A dialog on a settings file that pins COM3 to the simulator and selects it.
    void OpenDialog();
    // Tests that compare device memory read from 0x1000, which matches this default address.
    void SetFile(const std::vector<uint8_t>& data, uint32_t nAddress = 0x1000);
    void ConfigureSim(const std::function<void(CSimConfig&)>& change);
    // These look the widget up by object name on every call rather than caching a pointer.
    QPushButton* StartButton() { return Ctrl<QPushButton>(m_pDlg.get(), "m_btnStart"); }
    QProgressBar* Progress() { return Ctrl<QProgressBar>(m_pDlg.get(), "m_progress"); }
    QPushButton* PortButton() { return Ctrl<QPushButton>(m_pDlg.get(), "m_btnOpenPort"); }
    // The colour of the log's last line of text.
    QColor ColourOfLastLine()
    {
        // The log ends with a newline, so the block at End is empty; stepping back one block
        // reaches the last line of text.
        QTextCursor cursor(LogOf(m_pDlg.get())->document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousBlock);
        // charFormat reports the format of the character before the cursor, so moving one
        // character into the line reads that line's own colour.
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().foreground().color();
    }
    // Opens the simulator's slave path itself at 115200 baud, 8 data bits; the open succeeding is
    // taken as the dialog no longer holding the port.
    bool PortReleased() const
    {
        CSerialLink link;
        link.SetLineParameters(115200, 0, 0, 8, 0);
        return link.Open(0, m_pSim->SlavePath()).HasValue();
    }

    std::unique_ptr<CGuiEnv> m_pEnv;
    std::unique_ptr<CDeviceSimulator> m_pSim;
    std::unique_ptr<CLoaderDlg> m_pDlg;
};

void CDownloadTests::init()
{
    // The environment comes first and the simulator second; if Start fails, QVERIFY2 ends init
    // with the simulator's error text and the test does not run.
    m_pEnv = std::make_unique<CGuiEnv>();
    m_pSim = std::make_unique<CDeviceSimulator>();
    std::string strError;
    QVERIFY2(m_pSim->Start(&strError), strError.c_str());
}

// Reset in reverse order of use: the dialog, which may still hold the port and settings, goes
// before the simulator and the environment it depends on.
void CDownloadTests::cleanup()
{
    m_pDlg.reset();
    m_pSim.reset();
    m_pEnv.reset();
}

void CDownloadTests::OpenDialog()
{
    // The settings are written before ShowDialog so the dialog created next starts from them.
    m_pEnv->WriteIni("PortNum=2\r\n", "*.*.*", {{3, m_pSim->SlavePath()}});
    m_pDlg = ShowDialog();
}

void CDownloadTests::SetFile(const std::vector<uint8_t>& data, uint32_t nAddress)
{
    const std::string strPath = m_pEnv->m_dir.Write("firmware.hex", HexFile(nAddress, data));
    Ctrl<QLineEdit>(m_pDlg.get(), "m_editFilePath")->setText(QString::fromStdString(strPath));
}

void CDownloadTests::ConfigureSim(const std::function<void(CSimConfig&)>& change)
{
    // Read, change, write back: only the fields the callback touches differ from the simulator's
    // current configuration.
    CSimConfig config = m_pSim->Config();
    change(config);
    m_pSim->Configure(config);
}

void CDownloadTests::DownloadWritesTheFileAndShowsProgressOnlyDuringTheRun()
{
    OpenDialog();
    const std::vector<uint8_t> data = Pattern(512);  // 32 blocks of 16 bytes
    SetFile(data);
    // Attached before the click so the log holds only the run's own show and hide.
    CVisibilityLog visibility(Progress());
    int nHighest = 0;
    // The bar is reset to 0 once the run ends, so only the highest value seen proves it reached
    // all 32 blocks.
    connect(Progress(), &QProgressBar::valueChanged, this, [&](int n) { nHighest = std::max(nHighest, n); });
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    // Waiting for "&Cancel" first keeps the next wait from passing at once on the idle label that
    // is already shown.
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Cancel"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 15000);

    const QStringList lines = LogText(m_pDlg.get()).split(QLatin1Char('\n'));
    QVERIFY2(LogText(m_pDlg.get()).endsWith(QLatin1String("-- Download successfully.\n")),
             qPrintable(LogText(m_pDlg.get())));
    QVERIFY(lines.contains(QStringLiteral("-- Verify successfully.")));
    QCOMPARE(visibility.m_events, QStringList({"show", "hide"}));
    QCOMPARE(Progress()->maximum(), 32);
    QCOMPARE(nHighest, 32);
    QCOMPARE(Progress()->value(), 0);
    QVERIFY(!Progress()->isVisible());
    QCOMPARE(m_pSim->ReadMemory(0x1000, data.size()), data);
    // After a successful run the device has left IAP mode, unlike after a cancel.
    QVERIFY(!m_pSim->InIapMode());
    QVERIFY(PortReleased());
}

void CDownloadTests::CancelWhileWritingStopsTheRun_data()
{
    QTest::addColumn<bool>("bNextRun");
    QTest::newRow("then the port button") << false;
    QTest::newRow("then the next run") << true;
}

void CDownloadTests::CancelWhileWritingStopsTheRun()
{
    QFETCH(bool, bNextRun);
    OpenDialog();
    ConfigureSim([](CSimConfig& c) { c.m_nBaudRate = 38400; });  // slow enough to stop midway
    // 4096 bytes at 16 per block give the 256 blocks checked below.
    SetFile(Pattern(4096));
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    // Cancelling only after at least three blocks makes the stop land in the middle of the writes.
    QTRY_VERIFY_WITH_TIMEOUT(Progress()->value() >= 3, 10000);
    QCOMPARE(StartButton()->text(), QStringLiteral("&Cancel"));
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 10000);
    QVERIFY(!Progress()->isVisible());
    const QString strLog = LogText(m_pDlg.get());
    // The operator is told, in red, that the device is left half-written.
    QVERIFY2(strLog.endsWith(QString::fromUtf8(kStoppedLine) + QLatin1Char('\n')), qPrintable(strLog));
    QCOMPARE(ColourOfLastLine(), QColor(255, 0, 0));
    QVERIFY(!strLog.contains(QLatin1String("successfully")));
    QVERIFY(m_pSim->InIapMode());
    QVERIFY(Progress()->maximum() == 256);
    // The last block was never written.
    QCOMPARE(m_pSim->ReadMemory(0x1000 + 4080, 16), std::vector<uint8_t>(16, 0xFF));
    // The port stays open, and the port button says so.
    QCOMPARE(PortButton()->text(), QStringLiteral("关闭串口"));
    QVERIFY(!PortReleased());

    // Either way the port must end closed: a new run reuses and then releases it, or the port
    // button closes it.
    if (bNextRun) {
        // The second run writes only 64 bytes, which succeed over the half-written area.
        const std::vector<uint8_t> data = Pattern(64);
        SetFile(data);
        QTest::mouseClick(StartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LogText(m_pDlg.get()).endsWith(QLatin1String("-- Download successfully.\n")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 5000);
        QCOMPARE(m_pSim->ReadMemory(0x1000, data.size()), data);
    } else {
        QTest::mouseClick(PortButton(), Qt::LeftButton);
        // mouseClick returns after the click is handled, so the closing line is already in the
        // log.
        QVERIFY(LogText(m_pDlg.get()).endsWith(QStringLiteral("串口关闭正常!\n")));
    }
    QCOMPARE(PortButton()->text(), QStringLiteral("打开串口"));
    QVERIFY(PortReleased());
}

void CDownloadTests::RefusedIdentifyRaisesABoxThatHoldsTheRunUntilAnswered()
{
    OpenDialog();
    // One refusal fault on the identify command, so the run raises exactly one box.
    ConfigureSim([](CSimConfig& c) { c.m_vecFaults.push_back({kIapIdentify, EFaultKind::kRefuse, 0, 1}); });
    SetFile(Pattern(32));
    CBoxAnswerer answerer;
    // m_onBox runs while the box is up; its result is stored as strNote, here a snapshot of the
    // log at that moment.
    answerer.m_onBox = [this] { return LogText(m_pDlg.get()); };
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    // The run goes on to success after the box is answered.
    QTRY_VERIFY_WITH_TIMEOUT(LogText(m_pDlg.get()).endsWith(QLatin1String("-- Download successfully.\n")), 15000);
    QCOMPARE(answerer.m_seen.size(), size_t(1));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("状态返回失败，返回值为0xaa。"));
    QCOMPARE(answerer.m_seen[0].strCaption, CLoaderDlg::BoxCaption());
    // While the box was up, the run had not gone on to its next line.
    QVERIFY(!answerer.m_seen[0].strNote.contains(QLatin1String("cmdcheckid")));
    QVERIFY(LogText(m_pDlg.get()).contains(QLatin1String("##  cmdcheckid fail!\n")));
}

void CDownloadTests::DowngradeQuestionAnsweredNoThenYes()
{
    OpenDialog();
    const std::vector<uint8_t> data = Pattern(64);
    SetFile(data);
    // A program of version 1.0.0 over the device's 1.0.0: the run asks first.
    QTest::mouseClick(Ctrl<QRadioButton>(m_pDlg.get(), "m_radioProgram"), Qt::LeftButton);
    Ctrl<QLineEdit>(m_pDlg.get(), "m_editVerMajor")->setText(QStringLiteral("1"));
    // Answers are consumed in order: the first run's box gets No, the second run's box gets Yes.
    CBoxAnswerer answerer({QMessageBox::No, QMessageBox::Yes});

    QTest::mouseClick(StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        LogText(m_pDlg.get()).endsWith(QLatin1String("##  the Verion is too old not to update IAP !\n")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 5000);
    QCOMPARE(answerer.m_seen.size(), size_t(1));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("当前版本比原来的更老，是否继续升级?"));
    // Answered No, the first run ends without writing the file.
    QVERIFY(m_pSim->ReadMemory(0x1000, data.size()) != data);
    QVERIFY(PortReleased());

    QTest::mouseClick(StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(m_pDlg.get()).endsWith(QLatin1String("-- Download successfully.\n")), 15000);
    // The second run asks again, and the Yes lets it write.
    QCOMPARE(answerer.m_seen.size(), size_t(2));
    QCOMPARE(m_pSim->ReadMemory(0x1000, data.size()), data);
}

void CDownloadTests::ClosingDuringARunAsksThenStopsItFirst()
{
    OpenDialog();
    ConfigureSim([](CSimConfig& c) { c.m_nBaudRate = 38400; });
    SetFile(Pattern(4096));
    // 777 is checked later in the saved settings, showing that closing saves them.
    Ctrl<QLineEdit>(m_pDlg.get(), "m_editFrameLen")->setText(QStringLiteral("777"));
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Progress()->value() >= 2, 10000);

    // Esc asks first; "No" (also the default) lets the run go on.
    CBoxAnswerer answerer({QMessageBox::No, QMessageBox::Yes});
    // Records whether No is the box's default button.
    answerer.m_onBox = [] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return pBox->defaultButton() == pBox->button(QMessageBox::No) ? QStringLiteral("default No") : QString();
    };
    // keyClick returns only after the box has been answered, so one box is already recorded.
    QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    QCOMPARE(answerer.m_seen.size(), size_t(1));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("正在下载，是否停止下载并关闭?"));
    QCOMPARE(answerer.m_seen[0].strCaption, CLoaderDlg::BoxCaption());
    QCOMPARE(answerer.m_seen[0].strNote, QStringLiteral("default No"));
    QVERIFY(m_pDlg->isVisible());
    QCOMPARE(StartButton()->text(), QStringLiteral("&Cancel"));
    // A value rising after the No shows the run really went on.
    const int nBefore = Progress()->value();
    QTRY_VERIFY_WITH_TIMEOUT(Progress()->value() > nBefore, 10000);

    // The close box, answered "Yes": the run stops, the window waits for it
    // and stays served, then closes.
    m_pDlg->close();
    QCOMPARE(answerer.m_seen.size(), size_t(2));
    // Still visible straight after the Yes: the window waits for the stopped run before it closes.
    QVERIFY(m_pDlg->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pDlg->isVisible(), 10000);
    QCOMPARE(m_pSim->ReadMemory(0x1000 + 4080, 16), std::vector<uint8_t>(16, 0xFF));
    QVERIFY(m_pSim->InIapMode());
    const QString strLog = LogText(m_pDlg.get());
    QVERIFY2(strLog.contains(QString::fromUtf8(kStoppedLine)), qPrintable(strLog));
    QVERIFY(!strLog.contains(QLatin1String("successfully")));
    // Closed: the settings saved and the port left open by the stopped run released.
    QVERIFY(m_pEnv->IniText().find("FrameLen=777\r\n") != std::string::npos);
    QVERIFY(PortReleased());
}

void CDownloadTests::ClosingWhenIdleAsksNothing()
{
    OpenDialog();
    CBoxAnswerer answerer;
    // With no run going, Esc closes at once and raises no box.
    QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    QVERIFY(!m_pDlg->isVisible());
    QVERIFY(answerer.m_seen.empty());
}

void CDownloadTests::ARunThatEndsWhileTheCloseQuestionIsUpLeavesTheWindowWithItsVerdict()
{
    OpenDialog();
    ConfigureSim([](CSimConfig& c) { c.m_nBaudRate = 38400; });
    SetFile(Pattern(4096));
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Progress()->value() >= 2, 10000);
    // The operator reads the question and answers nothing.
    QString strAsked;
    // The callback copies the text of whatever modal box is active, without answering it.
    CPoller reader([&] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            strAsked = pBox->text();
    });
    // Returns once the question is gone: the run ended and took it down.
    QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    // The question was seen, and no modal box is left afterwards.
    QCOMPARE(strAsked, QStringLiteral("正在下载，是否停止下载并关闭?"));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_pDlg->isVisible());
    QVERIFY2(LogText(m_pDlg.get()).endsWith(QLatin1String("-- Download successfully.\n")),
             qPrintable(LogText(m_pDlg.get())));
    QCOMPARE(StartButton()->text(), QStringLiteral("&Start Downloading"));
    // Closed now, it asks nothing. The engine's worker may still be on its
    // way out (a busy machine): the window then closes once it is.
    CBoxAnswerer answerer;
    QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pDlg->isVisible(), 10000);
    QVERIFY(answerer.m_seen.empty());
}

void CDownloadTests::AHeldEnterStartsOneRun_data()
{
    // One row presses Return with the start button focused, the other Enter inside an edit; both
    // must start exactly one run.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Enter on the start button") << "m_btnStart" << int(Qt::Key_Return);
    QTest::newRow("Enter in an edit") << "m_editFrameLen" << int(Qt::Key_Enter);
}

void CDownloadTests::AHeldEnterStartsOneRun()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    OpenDialog();
    ConfigureSim([](CSimConfig& c) { c.m_nBaudRate = 38400; });
    const std::vector<uint8_t> data = Pattern(4096);
    SetFile(data);
    auto* pFocus = m_pDlg->findChild<QWidget*>(focus);
    pFocus->setFocus();
    // Sends a key press with text "\r" to the focused widget; bRepeat marks it as a system
    // autorepeat.
    const auto press = [&](bool bRepeat) {
        QTest::simulateEvent(QApplication::focusWidget(), true, key, Qt::NoModifier, QStringLiteral("\r"), bRepeat);
    };
    // The key goes down, and the system repeats it as it is held.
    press(false);
    // The repeats are sent only once the run is going, when the start button has become "&Cancel".
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Cancel"), 10000);
    for (int i = 0; i < 5; ++i) {
        press(true);
    }
    // The matching release ends the held key.
    QTest::simulateEvent(QApplication::focusWidget(), false, key, Qt::NoModifier, QString(), false);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 30000);
    const QString strLog = LogText(m_pDlg.get());
    QVERIFY2(strLog.endsWith(QLatin1String("-- Download successfully.\n")), qPrintable(strLog));
    // Had a repeat reached the button as a cancel, the stopped line would appear here.
    QVERIFY(!strLog.contains(QString::fromUtf8(kStoppedLine)));
    // Exactly one success line: the repeats neither cancelled nor restarted the run.
    QCOMPARE(strLog.count(QStringLiteral("-- Download successfully.")), 1);
    QCOMPARE(m_pSim->ReadMemory(0x1000, data.size()), data);
}

void CDownloadTests::UnpluggedDeviceEndsTheRunWithARedLine()
{
    OpenDialog();
    SetFile(Pattern(512));
    // The line goes away in the middle of the writes, as an unplugged adapter would.
    ConfigureSim([](CSimConfig& c) { c.m_vecFaults.push_back({0xC2, EFaultKind::kVanish, 0, 20}); });
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    const QString strLine = QStringLiteral("## Command 0xC2: the port is gone (unplugged, or the far end closed).");
    // The run may be over before the test looks: wait for its last line.
    QTRY_VERIFY_WITH_TIMEOUT(LogText(m_pDlg.get()).contains(QLatin1String("++  Write error:")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 10000);
    const QString strLog = LogText(m_pDlg.get());
    QVERIFY2(strLog.contains(strLine + QLatin1Char('\n')), qPrintable(strLog));
    // Addr 001020H is 0x1000 + 0x20, 32 bytes in, and Len=10H is one 16-byte block.
    QVERIFY(strLog.endsWith(QLatin1String("++  Write error:Addr=001020H,Offset=0x001020,Len=10H\n")));
    QVERIFY(!strLog.contains(QLatin1String("successfully")));
    QVERIFY(!Progress()->isVisible());

    CLogPanel* pLog = LogOf(m_pDlg.get());
    QTextCursor cursor(pLog->document());
    // Plus one, since charFormat reads the character before the cursor; this checks the first
    // character of the port-gone line.
    cursor.setPosition(strLog.indexOf(strLine) + 1);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(255, 0, 0));
}

void CDownloadTests::LongFirstLineOfAHexFileLeavesTheWindowServed_data()
{
    QTest::addColumn<int>("nMegabytes");
    QTest::newRow("1 MB") << 1;
    QTest::newRow("50 MB") << 50;
}

void CDownloadTests::LongFirstLineOfAHexFileLeavesTheWindowServed()
{
    QFETCH(int, nMegabytes);
    OpenDialog();
    // nMegabytes × 1,000,000 '7' characters before any line break, e.g. 50,000,000 for the 50 MB
    // row.
    std::string strFile(static_cast<size_t>(nMegabytes) * 1000 * 1000, '7');
    // A valid hex file follows the long line, but the run stops at that first line without writing
    // anything.
    strFile += "\r\n" + HexFile(0x1000, Pattern(32));
    const std::string strPath = m_pEnv->m_dir.Write("long-line.hex", strFile);
    // Frees the large string before the run starts.
    strFile = std::string();
    Ctrl<QLineEdit>(m_pDlg.get(), "m_editFilePath")->setText(QString::fromStdString(strPath));

    // A timer on the UI thread: the longest gap between its ticks is the
    // longest time the window stood still.
    QElapsedTimer sinceTick;
    qint64 nLongestMs = 0;
    QTimer ticker;
    // restart() returns the time since the last tick and starts counting again, so the longest gap
    // between ticks is kept.
    connect(&ticker, &QTimer::timeout, this, [&] { nLongestMs = std::max(nLongestMs, sinceTick.restart()); });
    // Ticks are asked for every 10 ms; any much longer gap means the UI thread was busy.
    ticker.start(10);
    sinceTick.start();
    QElapsedTimer run;
    run.start();
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    // The reader's complaint about the first line may take a while with the larger file.
    QTRY_VERIFY_WITH_TIMEOUT(LogText(m_pDlg.get()).contains(QLatin1String(". (L1)\n")), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(StartButton()->text(), QStringLiteral("&Start Downloading"), 10000);
    // Counts the time after the last tick too, so a freeze at the very end is not missed.
    nLongestMs = std::max(nLongestMs, sinceTick.elapsed());
    qInfo("%d MB first line: the run took %lld ms, the UI thread stood still for at most %lld ms", nMegabytes,
          static_cast<long long>(run.elapsed()), static_cast<long long>(nLongestMs));

    // The reader's red line shows, and the log keeps within its limit.
    const QString strLog = LogText(m_pDlg.get());
    QVERIFY(strLog.contains(QLatin1String("##  Invalid format: 7777")));
    QVERIFY(!strLog.contains(QLatin1String("successfully")));
    // Even with a line of many megabytes, the log holds at most kLogLimit characters.
    QVERIFY(LogOf(m_pDlg.get())->CharacterCount() <= CLogPanel::kLogLimit);
    // Only a freeze of many seconds fails here; the figure is printed above.
    QVERIFY2(nLongestMs < 20000, qPrintable(QString::number(nLongestMs)));
}

QTEST_MAIN(CDownloadTests)
#include "download_tests.moc"
