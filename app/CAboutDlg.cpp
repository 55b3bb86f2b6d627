/*
 * Shows the about box: the app icon, the version line, a one-line description and an OK button
 * that accepts the dialog. All placement goes through dialog units taken from the dialog's own
 * font, so the size and positions scale with that font.
 */
#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/AppIcon.h"
#include "app/DialogLayout.h"
#include "app/QtText.h"
#include "core/Version.h"
#include "text/Catalog.h"

CAboutDlg::CAboutDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QtText(text::Tr("关于 Vantrel")));
    setFont(DialogFont());
    // Made after setFont, so the units follow the dialog font rather than the one inherited from
    // the parent.
    const CDialogUnits du(font());
    setFixedSize(du.Size(235, 55));

    auto* pIcon = new QLabel(this);
    pIcon->setObjectName(QStringLiteral("m_staticIcon"));
    pIcon->setPixmap(QPixmap::fromImage(DrawAppIcon(32)));
    // Only the position scales; the 32-pixel size matches the image DrawAppIcon(32) draws.
    pIcon->setGeometry(du.X(11), du.Y(17), 32, 32);

    auto* pVersion = new QLabel(QtText(text::TrFormat("Vantrel {} 版", kVantrelVersion)), this);
    pVersion->setObjectName(QStringLiteral("m_staticVersion"));
    pVersion->setGeometry(du.Rect(40, 10, 119, 8));

    auto* pWhat = new QLabel(QtText(text::Tr("串口固件下载与校验工具")), this);
    pWhat->setObjectName(QStringLiteral("m_staticWhat"));
    // Below the OK button: the line may run under it.
    pWhat->setGeometry(du.Rect(40, 25, 188, 8));

    auto* pOk = new QPushButton(QtText(text::Tr("确定")), this);
    pOk->setObjectName(QStringLiteral("m_btnOk"));
    pOk->setGeometry(du.Rect(178, 7, 50, 14));
    // As the default button, Enter anywhere in the box accepts it.
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    pOk->setFocus();
}
