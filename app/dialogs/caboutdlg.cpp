/*
 * Fills the About box once its items exist. OnInitDialog appends the web address to the link
 * label's text and puts the version and disclaimer into the information edit. It also builds a
 * read-only rich-text warning box, sized from the client rectangle so it sits above the button
 * band. InformationText and WarningText are static and need no window, and they produce exactly
 * the text OnInitDialog shows. A click on the link passes through eventFilter, which needs both a
 * press and a release on the label before it calls OnLinkClicked; that hands the address to the
 * replaceable OpenAddress callable.
 */
#include "caboutdlg.h"

#include "webaddress.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#ifndef KESTRAVO_WEB_ADDRESS
// Used only when the build defines no address of its own; WebAddress returns whichever one is in
// force.
#define KESTRAVO_WEB_ADDRESS "https://www.orvessant.com"
#endif

// One grey for the link, the information text and the warning text, so the three read alike.
const QColor CAboutDlg::TextColor = QColor(83, 83, 83);

namespace {
const char *const Disclaimer
    = "THIS SOFTWARE AND THE ACCOMPANYING WRITTEN MATERIAL ARE PROVIDED \"AS IS\" WITHOUT "
      "WARRANTY OF ANY KIND, EITHER EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE "
      "IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. THE ENTIRE "
      "RISK AS TO THE RESULTS AND PERFORMANCE OF THE SOFTWARE IS ASSUMED BY YOU. IN NO EVENT "
      "SHALL THE AUTHORS OR ANYONE ELSE INVOLVED IN THE CREATION, PRODUCTION OR DELIVERY OF "
      "THIS SOFTWARE BE LIABLE FOR ANY DAMAGES, INCLUDING LOSS OF DATA OR PROFITS, ARISING OUT "
      "OF THE USE OF OR INABILITY TO USE THIS SOFTWARE.";

const char *const Notice
    = "This computer program is protected by copyright laws and international treaties. "
      "Unauthorized reproduction or distribution of this program, or any portions of it, may "
      "result in severe civil and criminal penalties, and will be prosecuted.";

const char *const WarningLabel = "Warning:";
} // namespace

// OpenAddress starts as the platform's opener and can be replaced before a click; if it is left
// empty, a click does nothing.
CAboutDlg::CAboutDlg(QWidget *parent, QString version)
    : CKestravoModalDialog(TemplateId, Look::Prompt, parent)
    , OpenAddress(&kestravo::platform::WebAddress::Open)
    , productVersion(std::move(version))
{
}

QString CAboutDlg::WebAddress()
{
    return QStringLiteral(KESTRAVO_WEB_ADDRESS);
}

QString CAboutDlg::InformationText(const QString &productVersion)
{
    // The dash rule under the heading is a fixed 36 characters. The version goes in as given, so
    // an empty one leaves "Kestravo Version: " with nothing after it.
    return QStringLiteral("Kestravo Version: ") + productVersion + QStringLiteral("\n\n")
        + QStringLiteral("LIMITED WARRANTY\n") + QString(36, QLatin1Char('-')) + QLatin1Char('\n')
        + QLatin1String(Disclaimer);
}

QString CAboutDlg::WarningText()
{
    // The label comes first so that OnInitDialog can split the text at the label's length and make
    // only the label bold.
    return QLatin1String(WarningLabel) + QLatin1Char(' ') + QLatin1String(Notice);
}

bool CAboutDlg::OnInitDialog()
{
    CKestravoModalDialog::OnInitDialog();
    // Read after the base initialisation so the information and warning boxes take on the dialog's
    // own face and blend into it.
    const QColor face = BackgroundColor();

    if (auto *link = Item<QLabel>(LinkId)) {
        // Appends rather than replaces, so the label's template text stays as a lead-in to the
        // address.
        link->setText(link->text() + WebAddress());
        link->setCursor(Qt::PointingHandCursor);
        linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        QPalette p = link->palette();
        p.setColor(QPalette::WindowText, TextColor);
        link->setPalette(p);
        // The dialog filters the label's mouse events, which is how a click on a plain label acts
        // as a link.
        link->installEventFilter(this);
    }

    if (auto *information = Item<QPlainTextEdit>(InformationId)) {
        information->setPlainText(InformationText(productVersion));
        QPalette p = information->palette();
        // All three colour groups are set, so the text keeps this colour and background even when
        // the window is inactive or the edit is disabled.
        for (QPalette::ColorGroup g :
            { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            p.setColor(g, QPalette::Text, TextColor);
            p.setColor(g, QPalette::Base, face);
        }
        information->setPalette(p);
    }

    warningBox = new QTextEdit(this);
    warningBox->setReadOnly(true);
    warningBox->setFrameShape(QFrame::NoFrame);
    warningBox->setFocusPolicy(Qt::NoFocus);
    warningBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    warningBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QRect c = rect();
    // The box runs from WarningTopFromBottom to WarningBottomFromBottom above the bottom edge,
    // with WarningSideMargin on each side. For a 400 by 300 client that gives x 10 to 389 and y
    // 205 to 249; the minus ones are there because QRect's corner points are inclusive.
    warningBox->setGeometry(QRect(QPoint(WarningSideMargin, c.height() - WarningTopFromBottom),
        QPoint(c.width() - WarningSideMargin - 1, c.height() - WarningBottomFromBottom - 1)));
    {
        QPalette p = warningBox->palette();
        p.setColor(QPalette::Base, face);
        warningBox->setPalette(p);
    }
    QTextCharFormat plain;
    plain.setFontFamilies({ QStringLiteral("Segoe UI") });
    plain.setFontPointSize(9);
    plain.setForeground(TextColor);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCursor cursor(warningBox->document());
    const QString text = WarningText();
    // The split point comes from the label constant, not from a search of the text, and it is
    // right because WarningText begins with that label.
    const qsizetype labelLength = qstrlen(WarningLabel);
    cursor.insertText(text.left(labelLength), bold);
    cursor.insertText(text.mid(labelLength), plain);
    warningBox->show();
    return true;
}

bool CAboutDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GetDlgItem(LinkId) && event->type() == QEvent::MouseButtonPress) {
        // Taking the press makes the label the receiver of the release that follows.
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    }
    if (watched == GetDlgItem(LinkId) && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release off the label, after the pointer was dragged away, is not a click and falls
        // through to the base filter.
        if (mouse->button() == Qt::LeftButton
            && static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint())) {
            OnLinkClicked();
            return true;
        }
    }
    return CKestravoModalDialog::eventFilter(watched, event);
}

void CAboutDlg::OnLinkClicked()
{
    // What the desktop does with the address is not examined; the box stays open.
    if (OpenAddress)
        OpenAddress(WebAddress());
}
