// The dialog's language: chosen at start from --lang, the settings file's
// Language= under [ui], then the system's; an English window and its log
// against a bare pseudo-terminal; and the language menu, which keeps a choice
// for the next start.
#include <string>
#include <vector>

#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>

#include "text/StartLanguage.h"
#include "common/PtyPair.h"
#include "settings/LanguageSetting.h"
#include "tests/gui/GuiFixture.h"
#include "text/Catalog.h"

class CLanguageTests : public QObject {
    Q_OBJECT
private slots:
    void ProgramRefusesAnUnknownLanguageAndWarnsOfAnUnknownSetting();
    void EnglishWindowShowsEnglishTextsAndLogLines();
    void LanguageMenuKeepsTheChoiceForTheNextStart();
    void cleanup();
};

void CLanguageTests::ProgramRefusesAnUnknownLanguageAndWarnsOfAnUnknownSetting()
{
    CGuiEnv env;
    const SProgramRun refused = RunDialogProgram({"--lang", "de", "--help"}, env.IniPath());
    QCOMPARE(refused.nExit, 2);
    QVERIFY(refused.strOut.isEmpty());
    QCOMPARE(refused.strErr,
             QStringLiteral("vantrel: --lang de: not a language of this program; it speaks zh (中文), en (English)\n"));

    env.m_dir.Write("vantrel.Ini", "[ui]\r\nLanguage=de\r\n");
    const SProgramRun warned = RunDialogProgram({"--help"}, env.IniPath());
    QCOMPARE(warned.nExit, 0);
    QVERIFY(warned.strOut.startsWith(QLatin1String("Usage: vantrel [OPTION]...\n")));
    QCOMPARE(warned.strErr, QStringLiteral("vantrel: warning: the settings file %1 asks for Language=de under [ui], "
                                           "which this program does not speak; it speaks zh (中文), en (English)\n")
                                .arg(QString::fromStdString(env.IniPath())));

    // The help names the option and the languages.
    const SProgramRun help = RunDialogProgram({"--lang", "en", "--help"}, env.IniPath());
    QCOMPARE(help.nExit, 0);
    QVERIFY(help.strErr.isEmpty());
    QVERIFY2(help.strOut.contains(QStringLiteral("  --lang CODE    the language of the window and the log: zh|en;")),
             qPrintable(help.strOut));
}

void CLanguageTests::EnglishWindowShowsEnglishTextsAndLogLines()
{
    QVERIFY(text::SetLanguage("en"));
    CGuiEnv env;
    CPtyPair pty;
    env.WriteIni("PortNum=2\r\nCsBit=3\r\n", "", {{3, pty.SlavePath()}});
    auto pDlg = ShowDialog();
    auto* pPort = Ctrl<QComboBox>(pDlg.get(), "m_cbPort");
    QCOMPARE(pPort->itemText(12), QStringLiteral("Auto-detect"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbSendMode")->currentText(), QStringLiteral("As hex"));
    QCOMPARE(Ctrl<QComboBox>(pDlg.get(), "m_cbParity")->currentText(), QStringLiteral("Odd"));
    QCOMPARE(Ctrl<QRadioButton>(pDlg.get(), "m_radioProgram")->text(), QStringLiteral("Application"));
    QCOMPARE(Ctrl<QCheckBox>(pDlg.get(), "m_checkChipType")->text(), QStringLiteral("Check chip type"));

    // The port button's texts follow its state, and its log lines are English
    // with the line's short form as in every language.
    auto* pButton = Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort");
    QCOMPARE(pButton->text(), QStringLiteral("Open port"));
    QTest::mouseClick(pButton, Qt::LeftButton);
    QVERIFY2(LogText(pDlg.get()).endsWith(QStringLiteral("Port opened: COM3 at 115200,8,O,1\n")),
             qPrintable(LogText(pDlg.get())));
    QCOMPARE(pButton->text(), QStringLiteral("Close port"));
    QTest::mouseClick(pButton, Qt::LeftButton);
    QVERIFY(LogText(pDlg.get()).endsWith(QStringLiteral("Port closed.\n")));
    QCOMPARE(pButton->text(), QStringLiteral("Open port"));

    auto* pReceive = Ctrl<QPushButton>(pDlg.get(), "m_btnReceive");
    QTest::mouseClick(pReceive, Qt::LeftButton);
    QCOMPARE(pReceive->text(), QStringLiteral("Stop receiving"));
    QTest::mouseClick(pReceive, Qt::LeftButton);
    QCOMPARE(pReceive->text(), QStringLiteral("Receive"));

    // No port chosen: the run is refused in English.
    pPort->setCurrentIndex(-1);
    QTest::mouseClick(Ctrl<QPushButton>(pDlg.get(), "m_btnStart"), Qt::LeftButton);
    QVERIFY2(
        LogText(pDlg.get())
            .endsWith(QStringLiteral("## No serial port chosen: choose a COM port or Auto-detect; the download did not "
                                     "start.\n")),
        qPrintable(LogText(pDlg.get())));
}

void CLanguageTests::LanguageMenuKeepsTheChoiceForTheNextStart()
{
    CGuiEnv env;
    auto pDlg = ShowDialog();
    QString strMenuTitle;
    QStringList names;
    QString strChecked;
    bool bChosen = false;
    // Opens the language menu and chooses English in it.
    CPoller menuPoller([&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!pMenu || bChosen)
            return;
        if (pMenu->objectName() != QLatin1String("m_menuLanguage")) {
            for (QAction* pAction : pMenu->actions()) {
                if (pAction->menu()) {
                    strMenuTitle = pAction->text();
                    pMenu->setActiveAction(pAction);
                    QTest::keyClick(pMenu, Qt::Key_Right);
                }
            }
            return;
        }
        for (QAction* pAction : pMenu->actions()) {
            names << pAction->text();
            if (pAction->isChecked())
                strChecked = pAction->text();
        }
        bChosen = true;
        pMenu->setActiveAction(pMenu->actions().at(names.indexOf(QStringLiteral("English"))));
        QTest::keyClick(pMenu, Qt::Key_Return);
    });
    CBoxAnswerer answerer;
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pDlg->mapToGlobal(at));
    QApplication::sendEvent(pDlg.get(), &event);  // returns once the menu and the box are done
    QCOMPARE(strMenuTitle, QStringLiteral("语言"));
    QCOMPARE(names, QStringList({QStringLiteral("中文"), QStringLiteral("English")}));
    QCOMPARE(strChecked, QStringLiteral("中文"));
    QCOMPARE(answerer.m_seen.size(), size_t(1));
    QCOMPARE(answerer.m_seen[0].strText, QStringLiteral("语言将在下次启动时更改。"));
    QVERIFY2(env.IniText().find("[ui]\r\nLanguage=en\r\n") != std::string::npos, env.IniText().c_str());
    // The window stays as it is until the next start.
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort")->text(), QStringLiteral("打开串口"));
    QCOMPARE(text::CurrentLanguage(), std::string_view("zh"));

    // The next start reads it, over a Chinese system.
    CProfileFile profile(env.IniPath());
    QCOMPARE(text::ChooseStartLanguage({}, ReadLanguageSetting(profile), env.IniPath(), "zh").strCode,
             std::string("en"));
}

void CLanguageTests::cleanup()
{
    text::SetLanguage(text::kOriginalLanguage);
}

QTEST_MAIN(CLanguageTests)
#include "language_tests.moc"
