// The dialog's layout in every language it carries: each text a control
// shows, also the ones a button takes on later ("&Cancel", "关闭串口"), fits
// the room the control gives it at 1x, and the dialog keeps its size.
// With VANTREL_SCREENSHOTS naming a folder, the dialog and its about box are
// also saved there as PNG files, one per language (tools/dialog-screenshots.sh).
#include <limits>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include "app/CAboutDlg.h"
#include "app/DialogLayout.h"
#include "app/QtText.h"
#include "dialog/DialogControls.h"
#include "tests/gui/GuiFixture.h"
#include "text/Catalog.h"

namespace {

QString Tr(const char* pOriginal)
{
    return QtText(text::Tr(pOriginal));
}

// The width a control's text takes as drawn: a "&" marks a mnemonic.
int TextWidth(const QWidget* pWidget, const QString& strText)
{
    return pWidget->fontMetrics().size(Qt::TextShowMnemonic, strText).width();
}

// The room a control's style leaves its text: a button's face less its
// margins, a radio's or a check box's room right of its indicator, a group
// box's frame less the title's margins on both sides.
int TextRoom(QWidget* pWidget)
{
    QStyle* pStyle = pWidget->style();
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
        QStyleOptionButton option;
        option.initFrom(pButton);
        option.text = pButton->text();
        option.features = pButton->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
        if (pButton->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        return pStyle->subElementRect(QStyle::SE_PushButtonContents, &option, pButton).width();
    }
    if (qobject_cast<QRadioButton*>(pWidget) || qobject_cast<QCheckBox*>(pWidget)) {
        const bool bRadio = qobject_cast<QRadioButton*>(pWidget) != nullptr;
        QStyleOptionButton option;
        option.initFrom(pWidget);
        option.text = qobject_cast<QAbstractButton*>(pWidget)->text();
        return pStyle
            ->subElementRect(bRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, pWidget)
            .width();
    }
    if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget)) {
        QStyleOptionGroupBox option;
        option.initFrom(pGroup);
        option.text = pGroup->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        // The title starts a margin in from the frame; it keeps as much on its right.
        const QRect label = pStyle->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, pGroup);
        return pGroup->width() - 2 * std::max(0, label.left());
    }
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        QStyleOptionComboBox option;
        option.initFrom(pCombo);
        option.editable = pCombo->isEditable();
        return pStyle->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pCombo).width();
    }
    return qobject_cast<QLabel*>(pWidget)->contentsRect().width();
}

QString TextOf(QWidget* pWidget)
{
    if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        return pButton->text();
    if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
        return pGroup->title();
    return qobject_cast<QLabel*>(pWidget)->text();
}

QString NameOf(QWidget* pWidget)
{
    return pWidget->objectName().isEmpty()
               ? QStringLiteral("%1 \"%2\"").arg(pWidget->metaObject()->className(), TextOf(pWidget))
               : pWidget->objectName();
}

// Every text-showing control of a window that is cut off, as "name: text
// needs N px, has M px".
QStringList CutOff(QWidget* pWindow, const std::vector<std::pair<const char*, QStringList>>& laterTexts)
{
    QStringList problems;
    const auto check = [&problems](QWidget* pWidget, const QString& strText) {
        const int nNeeds = TextWidth(pWidget, strText);
        const int nRoom = TextRoom(pWidget);
        if (nNeeds > nRoom)
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4 px")
                            .arg(NameOf(pWidget), strText)
                            .arg(nNeeds)
                            .arg(nRoom);
    };
    for (QWidget* pWidget : pWindow->findChildren<QWidget*>()) {
        const bool bText = qobject_cast<QAbstractButton*>(pWidget) || qobject_cast<QGroupBox*>(pWidget) ||
                           (qobject_cast<QLabel*>(pWidget) && !TextOf(pWidget).isEmpty());
        if (bText && pWidget->isVisibleTo(pWindow))
            check(pWidget, TextOf(pWidget));
    }
    for (const auto& [pName, texts] : laterTexts) {
        auto* pWidget = Ctrl<QWidget>(pWindow, pName);
        for (const QString& strText : texts)
            check(pWidget, strText);
    }
    return problems;
}

// The items of the combo boxes: each one shows whole when chosen, but the
// port box's device paths, which it shortens in their middle.
QStringList ComboItemsCutOff(QWidget* pDlg)
{
    QStringList problems;
    for (QComboBox* pBox : pDlg->findChildren<QComboBox*>()) {
        const auto eCombo = static_cast<EControl>(pBox->property("controlId").toInt());
        for (const std::string& strItem : ComboItems(eCombo)) {
            const QString strText = QtText(strItem);
            const int nNeeds = pBox->fontMetrics().horizontalAdvance(strText);
            const int nRoom = TextRoom(pBox);
            if (nNeeds > nRoom)
                problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4 px")
                                .arg(pBox->objectName(), strText)
                                .arg(nNeeds)
                                .arg(nRoom);
        }
    }
    return problems;
}

void SaveScreenshot(QWidget* pWindow, const QString& strName)
{
    const QString strFolder = qEnvironmentVariable("VANTREL_SCREENSHOTS");
    if (strFolder.isEmpty())
        return;
    QDir().mkpath(strFolder);
    const QString strPath = QDir(strFolder).filePath(strName);
    QVERIFY2(pWindow->grab().save(strPath, "PNG"), qPrintable(strPath));
    qInfo("saved %s", qPrintable(strPath));
}

}  // namespace

class CDialogLayout : public QObject {
    Q_OBJECT
private slots:
    void EveryTextFitsItsControlInEachLanguage_data();
    void EveryTextFitsItsControlInEachLanguage();
    void cleanup();
};

void CDialogLayout::EveryTextFitsItsControlInEachLanguage_data()
{
    QTest::addColumn<QString>("code");
    for (const text::SLanguage& language : text::Languages())
        QTest::newRow(language.strCode.c_str()) << QString::fromStdString(language.strCode);
}

void CDialogLayout::EveryTextFitsItsControlInEachLanguage()
{
    QFETCH(QString, code);
    // Chosen before the window is made, as at a start.
    QVERIFY(text::SetLanguage(code.toStdString()));
    CGuiEnv env;
    // The serial number line shown, at its longest.
    env.WriteIni("", "", {});
    env.m_dir.Write("vantrel.Ini", env.IniText() + "[production]\r\nRecords=" + env.m_dir.Path("runs.sqlite") +
                                       "\r\nSerial=0x7000:1042\r\n");
    auto pDlg = ShowDialog();
    const CDialogUnits du(pDlg->font());
    QCOMPARE(pDlg->size(), du.Size(506, 366));
    auto* pSerial = Ctrl<QLabel>(pDlg.get(), "m_labelNextSerial");
    QVERIFY(pSerial->isVisible());
    QCOMPARE(Ctrl<QPushButton>(pDlg.get(), "m_btnOpenPort")->text(), Tr(kOpenPortText));

    // The texts the buttons take on as the state changes, and the longest serial number.
    const QStringList serial = {QtText(text::TrFormat("Next serial number: {}", std::numeric_limits<uint64_t>::max()))};
    const std::vector<std::pair<const char*, QStringList>> later = {
        {"m_btnStart", {Tr(kStartText), Tr(kCancelText)}},
        {"m_btnOpenPort", {Tr(kOpenPortText), Tr(kClosePortText)}},
        {"m_btnAutoSend", {Tr(kAutoSendText), Tr(kStopSendText)}},
        {"m_btnReceive", {Tr(kReceiveText), Tr(kStopReceiveText)}},
        {"m_labelNextSerial", serial},
    };
    QStringList problems = CutOff(pDlg.get(), later);
    problems << ComboItemsCutOff(pDlg.get());
    // Every control stays on the page and no two controls of a kind overlap.
    auto* pPage = Ctrl<QWidget>(pDlg.get(), "m_page");
    const QList<QWidget*> controls = pPage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* pControl : controls) {
        if (!pPage->rect().contains(pControl->geometry()))
            problems << NameOf(pControl) + QStringLiteral(": off the page");
        if (qobject_cast<QGroupBox*>(pControl) || !pControl->isVisibleTo(pDlg.get()))
            continue;
        for (QWidget* pOther : controls) {
            if (pOther != pControl && !qobject_cast<QGroupBox*>(pOther) && pOther->isVisibleTo(pDlg.get()) &&
                pOther->geometry().intersects(pControl->geometry()) && NameOf(pControl) < NameOf(pOther))
                problems << NameOf(pControl) + QStringLiteral(" overlaps ") + NameOf(pOther);
        }
    }
    SaveScreenshot(pDlg.get(), QStringLiteral("dialog-%1.png").arg(code));

    CAboutDlg about(pDlg.get());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    problems << CutOff(&about, {});
    SaveScreenshot(&about, QStringLiteral("about-%1.png").arg(code));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void CDialogLayout::cleanup()
{
    text::SetLanguage(text::kOriginalLanguage);
}

QTEST_MAIN(CDialogLayout)
#include "layout_tests.moc"
