// The Qt dialog writes the example application into the reference
// bootloader running in vantrel-avr-sim, pinned to COM3, as an operator
// with such a board would.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <fstream>
#include <iterator>
#include <memory>

#include "app/CLoaderDlg.h"
#include "common/ChildProcess.h"
#include "core/LogSink.h"
#include "firmware/FirmwareReader.h"
#include "tests/gui/GuiFixture.h"

namespace {

// Folder set at build time through VANTREL_AVR_FIRMWARE_DIR. The test takes the bootloader ELF
// that the simulator boots and the example application's HEX file from it.
const std::string kFirmwareDir = VANTREL_AVR_FIRMWARE_DIR;

// A log sink that drops every line, so LoadHexFile can read the HEX file for the final comparison
// without a dialog to log to.
class CNoLog : public CLogSink {
public:
    void AppendLog(const std::string&, int) override {}
};

}  // namespace

class CAvrDialogTests : public QObject {
    Q_OBJECT
private slots:
    void DialogWritesTheExampleApplicationIntoTheBootloader();
};

void CAvrDialogTests::DialogWritesTheExampleApplicationIntoTheBootloader()
{
    CGuiEnv env;
    const std::string strFlash = env.m_dir.Path("flash.bin");
    const std::string strLink = env.m_dir.Path("line");
    // The simulator boots the bootloader, keeps its flash in strFlash and serves the line through
    // the link strLink.
    auto pDevice = std::make_unique<CChildProcess>(
        VANTREL_AVR_SIM_EXE, std::vector<std::string> {"--boot", kFirmwareDir + "/avr-bootloader.elf", "--flash",
                                                       strFlash, "--link", strLink});
    // The simulator prints its pseudo-terminal path once the line is up. Opening the dialog before
    // then could find no device.
    QVERIFY(pDevice->WaitForOutput("/dev/pts/"));

    // The pair {3, strLink} pins port number 3 to the simulator's link, so the dialog's port
    // reaches the simulator.
    env.WriteIni("PortNum=2\r\n", "", {{3, strLink}});
    std::unique_ptr<CLoaderDlg> pDlg = ShowDialog();
    const std::string strHex = kFirmwareDir + "/avr-example-app-1.0.0.hex";
    Ctrl<QLineEdit>(pDlg.get(), "m_editFilePath")->setText(QString::fromStdString(strHex));
    QTest::mouseClick(Ctrl<QRadioButton>(pDlg.get(), "m_radioProgram"), Qt::LeftButton);
    Ctrl<QLineEdit>(pDlg.get(), "m_editVerMajor")->setText("1");
    Ctrl<QLineEdit>(pDlg.get(), "m_editVerMinor")->setText("0");
    Ctrl<QLineEdit>(pDlg.get(), "m_editVerPatch")->setText("0");
    QPushButton* pStart = Ctrl<QPushButton>(pDlg.get(), "m_btnStart");
    QTest::mouseClick(pStart, Qt::LeftButton);
    // The button reads Cancel only while a run is going. Waiting for that first proves the
    // download started, so the wait for the Start text after it cannot pass before anything
    // happened.
    QTRY_COMPARE_WITH_TIMEOUT(pStart->text(), QStringLiteral("&Cancel"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(pStart->text(), QStringLiteral("&Start Downloading"), 30000);
    const QString strLog = LogText(pDlg.get());
    QVERIFY2(strLog.contains("-- Download successfully."), qPrintable(strLog));
    QVERIFY2(strLog.contains("0.0.0"), qPrintable(strLog));
    // The dialog goes first. Then SIGTERM must end the simulator with status 0 before its flash
    // file is read.
    pDlg.reset();

    pDevice->Signal(SIGTERM);
    QCOMPARE(pDevice->Wait(), 0);
    std::ifstream file(strFlash, std::ios::binary);
    const std::vector<uint8_t> vecFlash((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The flash file must hold 32 × 1024 = 32768 bytes.
    QCOMPARE(vecFlash.size(), size_t(32 * 1024));
    FirmwareImage image;
    CNoLog log;
    QVERIFY(static_cast<bool>(LoadHexFile(strHex, image, log)));
    QVERIFY(!image.empty());
    // Each HEX block is compared at its own address; bytes the file does not give are not checked.
    for (const FirmwareBlock& block : image) {
        const auto nAt = static_cast<size_t>(block.address);
        QCOMPARE(std::vector<uint8_t>(vecFlash.begin() + nAt, vecFlash.begin() + nAt + block.length),
                 std::vector<uint8_t>(block.data, block.data + block.length));
    }
}

QTEST_MAIN(CAvrDialogTests)
#include "gui_avr_tests.moc"
