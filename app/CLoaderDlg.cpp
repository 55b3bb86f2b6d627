#include "app/CLoaderDlg.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/DialogLayout.h"
#include "app/QtText.h"
#include "text/Catalog.h"

namespace {

// Room a window manager's title bar and borders take, kept free on a small screen.
constexpr int kFrameAllowanceX = 16;
constexpr int kFrameAllowanceY = 40;

// The object name the tests find a control by, and the template's control ID.
void Place(QWidget* pWidget, const char* pName, EControl eId, const QRect& rect)
{
    pWidget->setObjectName(QString::fromLatin1(pName));
    pWidget->setProperty("controlId", static_cast<int>(eId));
    pWidget->setGeometry(rect);
}

// A group frame lies beneath the controls it surrounds and lets clicks through.
void MakeGroup(QWidget* pParent, const CDialogUnits& du, std::string_view text, int nX, int nY, int nW, int nH)
{
    auto* pGroup = new QGroupBox(QtText(text), pParent);
    pGroup->setGeometry(du.Rect(nX, nY, nW, nH));
    pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
    pGroup->lower();
}

void MakeLabel(QWidget* pParent, const CDialogUnits& du, std::string_view text, int nX, int nY, int nW, int nH)
{
    auto* pLabel = new QLabel(QtText(text), pParent);
    pLabel->setGeometry(du.Rect(nX, nY, nW, nH));
}

// The items and whether the box takes typing are the model's. The
// rectangle's height is the closed box and its list together.
void SetUpCombo(QComboBox* pCombo, const CDialogUnits& du, const char* pName, EControl eCombo, int nX, int nY, int nW,
                int nH)
{
    const bool bEditable = IsEditableCombo(eCombo);
    pCombo->setEditable(bEditable);
    if (bEditable)
        pCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& strItem : ComboItems(eCombo))
        pCombo->addItem(QtText(strItem));
    const QRect rect = du.Rect(nX, nY, nW, nH);
    const int nClosed = std::min(pCombo->sizeHint().height(), rect.height());
    Place(pCombo, pName, eCombo, QRect(rect.x(), rect.y(), rect.width(), nClosed));
    const int nItem = std::max(1, pCombo->fontMetrics().height());
    pCombo->setMaxVisibleItems(std::max(1, (rect.height() - nClosed) / nItem));
}

QComboBox* MakeCombo(QWidget* pParent, const CDialogUnits& du, const char* pName, EControl eCombo, int nX, int nY,
                     int nW, int nH)
{
    auto* pCombo = new QComboBox(pParent);
    SetUpCombo(pCombo, du, pName, eCombo, nX, nY, nW, nH);
    return pCombo;
}

QLineEdit* MakeEdit(QWidget* pParent, const CDialogUnits& du, const char* pName, EControl eEdit, int nX, int nY, int nW,
                    int nH)
{
    auto* pEdit = new QLineEdit(pParent);
    if (IsDigitsOnlyEdit(eEdit))
        pEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), pEdit));
    Place(pEdit, pName, eEdit, du.Rect(nX, nY, nW, nH));
    return pEdit;
}

// Widens an edit, where its font needs it, to show strText whole: the layout's
// units follow the font's height, but a fallback font's digits can be wider.
void WidenToShow(QLineEdit* pEdit, const QString& strText)
{
    constexpr int kInnerMargin = 2;  // the edit's own room either side of its text
    QStyleOptionFrame option;
    option.initFrom(pEdit);
    option.lineWidth = pEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, pEdit);
    const QMargins margins = pEdit->textMargins();
    const QSize contents(pEdit->fontMetrics().horizontalAdvance(strText) + 2 * kInnerMargin + margins.left() +
                             margins.right() + 1,
                         pEdit->height());
    const int nWidth = pEdit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, pEdit).width();
    if (nWidth > pEdit->width())
        pEdit->resize(nWidth, pEdit->height());
}

// A push button that shows the mouse over it and the keyboard focus also when
// it is flat, so that Tab always lands somewhere visible.
class CVisibleButton : public QPushButton {
public:
    CVisibleButton(const QString& strText, QWidget* pParent) : QPushButton(strText, pParent)
    {
        setAttribute(Qt::WA_Hover);  // repainted as the mouse comes and goes
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const bool bFocus = hasFocus();
        if (bFocus || underMouse())
            option.features &= ~QStyleOptionButton::Flat;  // the raised face
        painter.drawControl(QStyle::CE_PushButton, option);
        if (bFocus) {
            // Drawn here: not every style marks a focused button.
            const QRect focus = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.drawRect(focus.adjusted(0, 0, -1, -1));
        }
    }
};

QPushButton* MakeButton(QWidget* pParent, const CDialogUnits& du, const char* pName, EControl eId,
                        std::string_view text, bool bFlat, int nX, int nY, int nW, int nH)
{
    auto* pButton = new CVisibleButton(QtText(text), pParent);
    pButton->setFlat(bFlat);
    Place(pButton, pName, eId, du.Rect(nX, nY, nW, nH));
    return pButton;
}

QRadioButton* MakeRadio(QWidget* pParent, const CDialogUnits& du, const char* pName, EControl eId,
                        std::string_view text, int nX, int nY, int nW, int nH)
{
    auto* pRadio = new QRadioButton(QtText(text), pParent);
    pRadio->setFocusPolicy(Qt::ClickFocus);  // reached by mouse, not by Tab
    Place(pRadio, pName, eId, du.Rect(nX, nY, nW, nH));
    return pRadio;
}

CComboValue ComboValue(const QComboBox* pCombo)
{
    return {pCombo->currentIndex(), pCombo->currentText().toStdString()};
}

void SelectIndex(QComboBox* pCombo, const CComboValue& value)
{
    pCombo->setCurrentIndex(value.nIndex >= 0 && value.nIndex < pCombo->count() ? value.nIndex : -1);
}

// True when the text changed.
bool SetTextIfDifferent(QLineEdit* pEdit, const std::string& strText)
{
    const QString strNew = QtText(strText);
    if (pEdit->text() == strNew)
        return false;
    pEdit->setText(strNew);
    return true;
}

// A path's end names the file: a long one shows its end, the cursor there.
void ShowPathEnd(QLineEdit* pEdit)
{
    pEdit->setCursorPosition(static_cast<int>(pEdit->text().size()));
}

// A repeat of Enter that a held key makes: it must not press again.
bool IsHeldEnter(const QEvent* pEvent)
{
    if (pEvent->type() != QEvent::KeyPress)
        return false;
    const auto* pKey = static_cast<const QKeyEvent*>(pEvent);
    return pKey->isAutoRepeat() && (pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter);
}

}  // namespace

CLoaderDlg::CLoaderDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_view({[this] {
                  // By name: nothing of ours crosses to the UI thread outside
                  // the queue's own lock, and the call is dropped with the
                  // dialog if it goes first.
                  QMetaObject::invokeMethod(this, "FlushQueuedReports", Qt::QueuedConnection);
                  return true;
              },
              [this] { return QThread::currentThread() == thread(); }}),
      m_model(*this, m_view)
{
    m_view.SetModel(&m_model);
    setWindowTitle(QStringLiteral("Vantrel"));
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    CreateControls();
    m_model.InitDialog();
}

CLoaderDlg::~CLoaderDlg()
{
    // From here on the worker reports into nothing and waits for no one.
    m_view.Detach();
    m_model.Shutdown();
}

void CLoaderDlg::CreateControls()
{
    const CDialogUnits du(font());
    // The controls lie on a page of the template's size inside a scroll area
    // without a frame: where the screen has room, the area is the page.
    // Parented at once: the default button must find its dialog when it is made one.
    m_pPage = new QWidget(this);
    m_pPage->setObjectName(QStringLiteral("m_page"));
    m_pPage->setFixedSize(du.Size(506, 366));
    QWidget* const pPage = m_pPage;

    m_btnStart = MakeButton(pPage, du, "m_btnStart", EControl::kStart, text::Tr(kStartText), false, 13, 324, 93, 20);
    m_btnStart->setDefault(true);
    // Words in letters run wider than the original's characters: where a
    // text would not fit, the other languages move the controls beside it
    // (within the same page), and the original keeps the template's places.
    // A control widened into empty room looks the same in every language.
    const bool bOriginal = text::CurrentLanguage() == text::kOriginalLanguage;
    // The serial port's labels take more room; the boxes give it.
    const int nPortLabelX = bOriginal ? 16 : 13;
    const int nPortLabelW = bOriginal ? 27 : 38;
    const int nPortBoxX = bOriginal ? 45 : 52;
    const int nPortBoxW = bOriginal ? 61 : 58;
    m_cbPort = new CPortComboBox(pPage);
    SetUpCombo(m_cbPort, du, "m_cbPort", EControl::kPort, nPortBoxX, 23, nPortBoxW, 79);
    m_btnSelectFile = MakeButton(pPage, du, "m_btnSelectFile", EControl::kSelectFile,
                                 text::Tr("&Select download file ..."), false, 383, 150, 106, 19);
    m_richLog = new CLogPanel(pPage);
    Place(m_richLog, "m_richLog", EControl::kLog, du.Rect(7, 184, 492, 131));
    m_progress = new QProgressBar(pPage);
    m_progress->setTextVisible(false);
    Place(m_progress, "m_progress", EControl::kProgress, du.Rect(7, 177, 492, 9));
    m_editFilePath = MakeEdit(pPage, du, "m_editFilePath", EControl::kFilePath, 10, 152, 354, 17);

    MakeGroup(pPage, du, text::Tr("设置串口参数"), 9, 7, 107, 139);
    MakeLabel(pPage, du, text::Tr("串口号"), nPortLabelX, 25, nPortLabelW, 8);
    MakeLabel(pPage, du, text::Tr("波特率"), nPortLabelX, 41, nPortLabelW, 8);
    m_cbBaudRate = MakeCombo(pPage, du, "m_cbBaudRate", EControl::kBaudRate, nPortBoxX, 39, nPortBoxW, 86);
    m_cbDataBits = MakeCombo(pPage, du, "m_cbDataBits", EControl::kDataBits, nPortBoxX, 57, nPortBoxW, 61);
    MakeLabel(pPage, du, text::Tr("数据位"), nPortLabelX, 59, nPortLabelW, 8);
    MakeLabel(pPage, du, text::Tr("校验位"), nPortLabelX, 78, nPortLabelW, 8);
    m_cbParity = MakeCombo(pPage, du, "m_cbParity", EControl::kParity, nPortBoxX, 78, nPortBoxW, 70);
    MakeLabel(pPage, du, text::Tr("停止位"), nPortLabelX, 99, bOriginal ? 29 : nPortLabelW, 8);
    m_cbStopBits = MakeCombo(pPage, du, "m_cbStopBits", EControl::kStopBits, nPortBoxX, 95, nPortBoxW, 45);
    m_btnOpenPort =
        MakeButton(pPage, du, "m_btnOpenPort", EControl::kOpenPort, text::Tr(kOpenPortText), false, 38, 119, 49, 14);

    MakeLabel(pPage, du, text::Tr("每帧字节数"), 249, 28, 58, 9);
    m_editFrameLen = MakeEdit(pPage, du, "m_editFrameLen", EControl::kFrameLen, 309, 26, 48, 13);
    // Its largest value shows whole.
    WidenToShow(m_editFrameLen, QString::number(std::numeric_limits<int>::max()));
    MakeLabel(pPage, du, text::Tr("重 发 次 数"), 249, 47, 44, 9);
    m_editRepeatTimes = MakeEdit(pPage, du, "m_editRepeatTimes", EControl::kRepeatTimes, 309, 45, 35, 13);
    MakeLabel(pPage, du, text::Tr("重发间隔时间"), 249, 68, 48, 9);
    m_editTimeInterval = MakeEdit(pPage, du, "m_editTimeInterval", EControl::kTimeInterval, 309, 67, 37, 13);
    // Wide enough for "ms" in a proportional font too, which the template's 10 units cut.
    MakeLabel(pPage, du, text::Tr("ms"), 350, 70, 12, 9);

    MakeGroup(pPage, du, text::Tr("传输参数"), 243, 15, 119, 78);
    m_editSend = MakeEdit(pPage, du, "m_editSend", EControl::kSend, 249, 106, 109, 14);
    MakeGroup(pPage, du, text::Tr("发送字符串"), 243, 94, 120, 48);
    MakeGroup(pPage, du, text::Tr("操作提示"), 374, 15, 81, 105);
    // The terminal's buttons: "Stop receiving" needs half as much again.
    const int nActionX = bOriginal ? 389 : 380;
    const int nActionW = bOriginal ? 40 : 62;
    m_btnAutoSend = MakeButton(pPage, du, "m_btnAutoSend", EControl::kAutoSend, text::Tr(kAutoSendText), true, nActionX,
                               31, nActionW, 16);
    m_btnReceive = MakeButton(pPage, du, "m_btnReceive", EControl::kReceive, text::Tr(kReceiveText), true, nActionX, 51,
                              nActionW, 16);
    m_btnClear =
        MakeButton(pPage, du, "m_btnClear", EControl::kClear, text::Tr("清除"), true, nActionX, 71, nActionW, 16);
    m_cbSendMode = MakeCombo(pPage, du, "m_cbSendMode", EControl::kSendMode, 249, 124, 75, 55);
    m_btnManualSend = MakeButton(pPage, du, "m_btnManualSend", EControl::kManualSend, text::Tr("手动发送"), true,
                                 nActionX, 93, nActionW, 16);

    // The firmware types' group grows into the room on both sides of it.
    const int nTypeX = bOriginal ? 133 : 129;
    const int nTypeW = bOriginal ? 90 : 106;
    const int nRadioX = nTypeX + 5;
    // A radio's width is where a click hits it: the original's fit its text.
    const int nRadioW = bOriginal ? 56 : nTypeW - 8;
    MakeGroup(pPage, du, text::Tr("烧录类型"), nTypeX, 19, nTypeW, 75);
    m_radioFirmware =
        MakeRadio(pPage, du, "m_radioFirmware", EControl::kFirmware, text::Tr("烧录器固件"), nRadioX, 37, nRadioW, 10);
    m_radioEmulator =
        MakeRadio(pPage, du, "m_radioEmulator", EControl::kEmulator, text::Tr("仿真器固件"), nRadioX, 55, nRadioW, 10);
    m_radioProgram = MakeRadio(pPage, du, "m_radioProgram", EControl::kProgram, text::Tr("程序"), nRadioX, 73,
                               bOriginal ? 32 : nRadioW, 10);

    m_editVerMajor = MakeEdit(pPage, du, "m_editVerMajor", EControl::kVerMajor, 157, 103, 19, 13);
    m_editVerMinor = MakeEdit(pPage, du, "m_editVerMinor", EControl::kVerMinor, 180, 103, 19, 13);
    m_editVerPatch = MakeEdit(pPage, du, "m_editVerPatch", EControl::kVerPatch, 201, 103, 19, 13);
    MakeLabel(pPage, du, text::Tr("版本号："), 123, 106, 33, 8);
    m_checkChipType = new QCheckBox(QtText(text::Tr("芯片类型检测")), pPage);
    Place(m_checkChipType, "m_checkChipType", EControl::kChipType, du.Rect(132, 127, bOriginal ? 64 : 80, 10));
    // Beside the start button, on the line its middle marks: the number is
    // what the operator checks before pressing it. Hidden until a settings
    // file asks for serial numbers.
    m_labelNextSerial = new QLabel(pPage);
    m_labelNextSerial->setObjectName(QStringLiteral("m_labelNextSerial"));
    m_labelNextSerial->setTextFormat(Qt::PlainText);
    m_labelNextSerial->setGeometry(du.Rect(116, 328, 383, 12));
    m_labelNextSerial->hide();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("m_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);  // Tab lands on controls only
    m_scroll->setWidget(m_pPage);
    FitToScreen();
    // Wherever the focus goes, by Tab, mouse or program, it is brought into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
        if (pNow && m_pPage->isAncestorOf(pNow))
            m_scroll->ensureWidgetVisible(pNow, 0, 0);
    });

    QWidget* const tabOrder[] = {m_btnStart,     m_cbPort,          m_btnSelectFile,    m_richLog,       m_editFilePath,
                                 m_cbBaudRate,   m_cbDataBits,      m_cbParity,         m_cbStopBits,    m_btnOpenPort,
                                 m_editFrameLen, m_editRepeatTimes, m_editTimeInterval, m_editSend,      m_btnAutoSend,
                                 m_btnReceive,   m_btnClear,        m_cbSendMode,       m_btnManualSend, m_editVerMajor,
                                 m_editVerMinor, m_editVerPatch,    m_checkChipType};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The model stops each timer in its tick and starts it again as it needs.
    m_timerReceive = new QTimer(this);
    m_timerAutoSend = new QTimer(this);
    m_timerClose = new QTimer(this);

    // Enter in the send edit sends; elsewhere it stays the default button's.
    m_editSend->installEventFilter(this);
    // A focused button takes Enter itself, so each one drops Enter's repeats.
    for (QPushButton* pButton : m_pPage->findChildren<QPushButton*>())
        pButton->installEventFilter(this);
    setAcceptDrops(true);
    m_editFilePath->installEventFilter(this);

    connect(m_btnStart, &QPushButton::clicked, this, [this] { m_model.OnStartButton(); });
    connect(m_btnSelectFile, &QPushButton::clicked, this, [this] { m_model.OnSelectFile(); });
    connect(m_btnOpenPort, &QPushButton::clicked, this, [this] { m_model.OnOpenClosePort(); });
    connect(m_btnAutoSend, &QPushButton::clicked, this, [this] { m_model.OnAutoSend(); });
    connect(m_btnReceive, &QPushButton::clicked, this, [this] { m_model.OnReceive(); });
    connect(m_btnClear, &QPushButton::clicked, this, [this] { m_model.OnClear(); });
    connect(m_btnManualSend, &QPushButton::clicked, this, [this] { m_model.OnManualSend(); });
    const std::pair<QRadioButton*, int> radios[] = {{m_radioFirmware, 0}, {m_radioEmulator, 1}, {m_radioProgram, 2}};
    for (const auto& [pRadio, nBurnType] : radios)
        connect(pRadio, &QRadioButton::clicked, this, [this, nBurnType] { m_model.OnBurnTypeClicked(nBurnType); });
    const std::pair<QLineEdit*, EControl> edits[] = {{m_editFilePath, EControl::kFilePath},
                                                     {m_editFrameLen, EControl::kFrameLen},
                                                     {m_editRepeatTimes, EControl::kRepeatTimes},
                                                     {m_editTimeInterval, EControl::kTimeInterval},
                                                     {m_editSend, EControl::kSend},
                                                     {m_editVerMajor, EControl::kVerMajor},
                                                     {m_editVerMinor, EControl::kVerMinor},
                                                     {m_editVerPatch, EControl::kVerPatch}};
    for (const auto& [pEdit, eEdit] : edits)
        connect(pEdit, &QLineEdit::textChanged, this, [this, eEdit] { m_model.OnEditChanged(eEdit); });
    const std::pair<QTimer*, ETimer> timers[] = {
        {m_timerReceive, ETimer::kReceive}, {m_timerAutoSend, ETimer::kAutoSend}, {m_timerClose, ETimer::kClose}};
    for (const auto& [pTimer, eTimer] : timers)
        connect(pTimer, &QTimer::timeout, this, [this, eTimer] { m_model.OnTimer(eTimer); });
}

void CLoaderDlg::FitToScreen()
{
    // A screen smaller than the dialog (a large scale on a small monitor)
    // gets a window it can hold, and the controls scroll into view.
    const QSize full = m_pPage->size();
    QSize size = full;
    if (const QScreen* pScreen = screen()) {
        const QSize room = pScreen->availableGeometry().size() - QSize(kFrameAllowanceX, kFrameAllowanceY);
        const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
        size = size.boundedTo(room);
        // A scroll bar in one direction takes room from the other.
        if (size.height() < full.height())
            size.setWidth(std::min(full.width() + nBar, room.width()));
        if (size.width() < full.width())
            size.setHeight(std::min(full.height() + nBar, room.height()));
        size = size.expandedTo(QSize(1, 1));
    }
    setFixedSize(size);
    m_scroll->setGeometry(rect());
}

QWidget* CLoaderDlg::Control(EControl eControl) const
{
    switch (eControl) {
    case EControl::kNone: return nullptr;
    case EControl::kStart: return m_btnStart;
    case EControl::kFilePath: return m_editFilePath;
    case EControl::kAutoSend: return m_btnAutoSend;
    case EControl::kSelectFile: return m_btnSelectFile;
    case EControl::kReceive: return m_btnReceive;
    case EControl::kPort: return m_cbPort;
    case EControl::kClear: return m_btnClear;
    case EControl::kSendMode: return m_cbSendMode;
    case EControl::kManualSend: return m_btnManualSend;
    case EControl::kSend: return m_editSend;
    case EControl::kProgress: return m_progress;
    case EControl::kLog: return m_richLog;
    case EControl::kFirmware: return m_radioFirmware;
    case EControl::kEmulator: return m_radioEmulator;
    case EControl::kProgram: return m_radioProgram;
    case EControl::kFrameLen: return m_editFrameLen;
    case EControl::kRepeatTimes: return m_editRepeatTimes;
    case EControl::kTimeInterval: return m_editTimeInterval;
    case EControl::kVerPatch: return m_editVerPatch;
    case EControl::kVerMinor: return m_editVerMinor;
    case EControl::kVerMajor: return m_editVerMajor;
    case EControl::kChipType: return m_checkChipType;
    case EControl::kOpenPort: return m_btnOpenPort;
    case EControl::kBaudRate: return m_cbBaudRate;
    case EControl::kDataBits: return m_cbDataBits;
    case EControl::kParity: return m_cbParity;
    case EControl::kStopBits: return m_cbStopBits;
    }
    return nullptr;
}

QTimer* CLoaderDlg::Timer(ETimer eTimer) const
{
    switch (eTimer) {
    case ETimer::kReceive: return m_timerReceive;
    case ETimer::kAutoSend: return m_timerAutoSend;
    case ETimer::kClose: return m_timerClose;
    }
    return nullptr;
}

CDialogControls CLoaderDlg::ReadControls() const
{
    CDialogControls controls;
    CDialogFields& fields = controls.fields;
    for (const SEditField& edit : kEditFields)
        fields.*edit.pText = qobject_cast<QLineEdit*>(Control(edit.eEdit))->text().toStdString();
    fields.nBurnType = m_radioFirmware->isChecked()   ? 0
                       : m_radioEmulator->isChecked() ? 1
                       : m_radioProgram->isChecked()  ? 2
                                                      : -1;
    fields.bChipTypeCheck = m_checkChipType->isChecked();
    for (const SComboField& combo : kComboFields)
        controls.combos.*combo.pValue = ComboValue(qobject_cast<QComboBox*>(Control(combo.eCombo)));
    return controls;
}

void CLoaderDlg::WriteFields(const CDialogFields& fields)
{
    for (const SEditField& edit : kEditFields) {
        if (SetTextIfDifferent(qobject_cast<QLineEdit*>(Control(edit.eEdit)), fields.*edit.pText) &&
            edit.eEdit == EControl::kFilePath)
            ShowPathEnd(m_editFilePath);
    }
    QRadioButton* const radios[] = {m_radioFirmware, m_radioEmulator, m_radioProgram};
    for (int i = 0; i < 3; ++i) {
        // Unchecking one of an exclusive group needs the group let go.
        radios[i]->setAutoExclusive(false);
        radios[i]->setChecked(i == fields.nBurnType);
        radios[i]->setAutoExclusive(true);
    }
    m_checkChipType->setChecked(fields.bChipTypeCheck);
}

void CLoaderDlg::SelectComboItems(const CComboSelection& combos)
{
    for (const SComboField& combo : kComboFields)
        SelectIndex(qobject_cast<QComboBox*>(Control(combo.eCombo)), combos.*combo.pValue);
}

void CLoaderDlg::SetPortItems(const std::vector<std::string>& items)
{
    for (int i = 0; i < m_cbPort->count() && i < static_cast<int>(items.size()); ++i) {
        const QString strText = QtText(items[static_cast<size_t>(i)]);
        if (m_cbPort->itemText(i) != strText || m_cbPort->itemData(i, Qt::ToolTipRole).toString() != strText)
            m_cbPort->SetPortItemText(i, strText);
    }
}

void CLoaderDlg::SetControlText(EControl eControl, const std::string& strText)
{
    QWidget* pControl = Control(eControl);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl)) {
        pEdit->setText(QtText(strText));
        if (pEdit == m_editFilePath)
            ShowPathEnd(pEdit);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pControl))
        pButton->setText(QtText(strText));
}

void CLoaderDlg::ShowNextSerial(const std::string& strLine)
{
    m_labelNextSerial->setText(QtText(strLine));
    m_labelNextSerial->setVisible(!strLine.empty());
}

void CLoaderDlg::EnableControl(EControl eControl, bool bEnable)
{
    if (QWidget* pControl = Control(eControl))
        pControl->setEnabled(bEnable);
}

void CLoaderDlg::FocusControl(EControl eControl)
{
    QWidget* pControl = Control(eControl);
    if (!pControl)
        return;
    pControl->setFocus();
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl))
        pEdit->selectAll();
}

QString CLoaderDlg::BoxCaption()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void CLoaderDlg::ShowBox(const std::string& strText, EBoxIcon eIcon)
{
    QMessageBox box(eIcon == EBoxIcon::kWarning ? QMessageBox::Warning : QMessageBox::NoIcon, BoxCaption(),
                    QtText(strText), QMessageBox::Ok, this);
    box.exec();
}

bool CLoaderDlg::AskQuestion(const std::string& strText, bool bDefaultYes)
{
    QMessageBox box(QMessageBox::Question, BoxCaption(), QtText(strText), QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(bDefaultYes ? QMessageBox::Yes : QMessageBox::No);
    if (!bDefaultYes)
        box.setEscapeButton(QMessageBox::No);
    QMessageBox* const pOuter = std::exchange(m_pQuestion, &box);
    const bool bYes = box.exec() == QMessageBox::Yes;
    m_pQuestion = pOuter;
    return bYes;
}

void CLoaderDlg::DismissQuestion()
{
    if (m_pQuestion != nullptr)
        m_pQuestion->done(QMessageBox::No);
}

bool CLoaderDlg::ChooseFile(const std::string& strCurrent, std::string& strChosen)
{
    // The dialog opens where the current file lies, firmware files first.
    QStringList filters;
    for (const CFileFilter& filter : FirmwareFileFilters())
        filters << QStringLiteral("%1 (%2)").arg(QtText(filter.strName), QtText(filter.strPatterns));
    const QString strCurrentPath = QtText(strCurrent);
    const QString strFolder = strCurrentPath.isEmpty() ? QString() : QFileInfo(strCurrentPath).absolutePath();
    const QString strPath =
        QFileDialog::getOpenFileName(this, QString(), strFolder, filters.join(QStringLiteral(";;")));
    strChosen = strPath.toStdString();
    return !strPath.isEmpty();
}

bool CLoaderDlg::AskText(const std::string& strQuestion, const std::string& strOffered, std::string& strAnswer)
{
    bool bOk = false;
    const QString strText =
        QInputDialog::getText(this, BoxCaption(), QtText(strQuestion), QLineEdit::Normal, QtText(strOffered), &bOk);
    if (bOk)
        strAnswer = strText.toStdString();
    return bOk;
}

void CLoaderDlg::StartTimer(ETimer eTimer, int nMs)
{
    Timer(eTimer)->start(nMs);
}

void CLoaderDlg::StopTimer(ETimer eTimer)
{
    Timer(eTimer)->stop();
}

void CLoaderDlg::ClearLog()
{
    m_richLog->ClearLog();
}

void CLoaderDlg::AppendToLog(const CLogAppend& append)
{
    m_richLog->Append(append);
}

void CLoaderDlg::AppendLog(const std::string& strText, int nColour)
{
    m_model.AppendLogs({CLogPiece {strText, nColour}});
}

void CLoaderDlg::SetProgressRange(int nMax)
{
    m_progress->setRange(0, nMax);
}

void CLoaderDlg::SetProgressPos(int nPos)
{
    m_progress->setValue(nPos);
}

void CLoaderDlg::ShowProgress(bool bShow)
{
    m_progress->setVisible(bShow);
}

void CLoaderDlg::FlushReports()
{
    m_view.Flush();
}

void CLoaderDlg::FlushQueuedReports()
{
    m_view.Flush();
}

void CLoaderDlg::CloseWindow()
{
    QDialog::reject();
}

void CLoaderDlg::accept()
{
    m_model.OnStartButton();
}

void CLoaderDlg::reject()
{
    m_model.OnCloseRequest();
}

void CLoaderDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter that no control took presses the default button, once per press.
    if (IsHeldEnter(pEvent)) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

bool CLoaderDlg::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (IsHeldEnter(pEvent))
        return true;  // a button or the send edit: one press, one action
    if (pObject == m_editFilePath) {
        // Files dropped on the path edit become the path, never a "file://" text.
        switch (pEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* pDrag = static_cast<QDragMoveEvent*>(pEvent);
            if (!pDrag->mimeData()->hasUrls())
                break;
            pDrag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* pDrop = static_cast<QDropEvent*>(pEvent);
            if (!pDrop->mimeData()->hasUrls())
                break;
            OnDropFiles(pDrop->mimeData()->urls());
            pDrop->acceptProposedAction();
            return true;
        }
        default: break;
        }
    }
    if (pObject == m_editSend && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter) {
            m_model.OnManualSend();
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

void CLoaderDlg::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void CLoaderDlg::dropEvent(QDropEvent* pEvent)
{
    if (!pEvent->mimeData()->hasUrls())
        return;
    OnDropFiles(pEvent->mimeData()->urls());
    pEvent->acceptProposedAction();
}

void CLoaderDlg::OnDropFiles(const QList<QUrl>& urls)
{
    std::vector<CDroppedItem> items;
    for (const QUrl& url : urls) {
        CDroppedItem item;
        item.strShown = url.toDisplayString().toStdString();
        if (url.isLocalFile()) {
            const QString strPath = url.toLocalFile();
            item.strLocalPath = strPath.toStdString();
            item.bFolder = QFileInfo(strPath).isDir();
        }
        items.push_back(std::move(item));
    }
    m_model.OnDropFiles(items);
}

void CLoaderDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu menu(this);
    QAction* pAbout = menu.addAction(QtText(text::Tr("关于 Vantrel(&A)...")));
    // Each language by its own name, so that a reader finds theirs in any language.
    QMenu* pLanguages = menu.addMenu(QtText(text::Tr("语言")));
    pLanguages->setObjectName(QStringLiteral("m_menuLanguage"));
    for (const text::SLanguage& language : text::Languages()) {
        QAction* pLanguage = pLanguages->addAction(QtText(language.strNativeName));
        pLanguage->setCheckable(true);
        pLanguage->setChecked(language.strCode == text::CurrentLanguage());
        pLanguage->setData(QString::fromStdString(language.strCode));
    }
    QAction* pChosen = menu.exec(pEvent->globalPos());
    if (pChosen == pAbout) {
        CAboutDlg about(this);
        about.exec();
    } else if (pChosen && pLanguages->actions().contains(pChosen)) {
        m_model.OnLanguageChosen(pChosen->data().toString().toStdString());
    }
}
