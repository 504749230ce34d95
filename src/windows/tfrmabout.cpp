/*
 * Builds the About box at fixed positions and paints its left-edge picture. The only live parts
 * are the OK button and the home-page label. An event filter watches the label: entering and
 * leaving toggle its underline, and a left-button release inside it opens the home address with
 * the desktop's default handler. The version line comes from the program's file version, split
 * into four 16-bit parts, and only the OK caption is translated.
 */
#include "tfrmabout.h"

#include "helpers.h"
#include "lang.h"
#include "pictures.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// The picture along the left edge: a sky gradient with the program's bird, drawn at any size.
class AboutPicture : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Every shape is placed in fractions of the widget's rectangle, so the picture follows
    // whatever size the widget has.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0.0, QColor(0x1f, 0x5f, 0xb0));
        sky.setColorAt(0.6, QColor(0x4f, 0x9b, 0xe0));
        sky.setColorAt(1.0, QColor(0xd8, 0xec, 0xfa));
        p.fillRect(r, sky);

        // Soft hills at the bottom.
        QPainterPath hills;
        hills.moveTo(r.left(), r.bottom());
        // The hills start 16% of the height above the bottom on the left and end 20% above it on
        // the right; at the 253-pixel height that is about 40 and 51 pixels.
        hills.lineTo(r.left(), r.bottom() - r.height() * 0.16);
        hills.cubicTo(r.left() + r.width() * 0.35, r.bottom() - r.height() * 0.28, r.left() + r.width() * 0.6,
                      r.bottom() - r.height() * 0.08, r.right(), r.bottom() - r.height() * 0.2);
        hills.lineTo(r.right(), r.bottom());
        hills.closeSubpath();
        p.fillPath(hills, QColor(0x3f, 0x8f, 0x4f));

        // The bird is a square capped at 80% of the width and 45% of the height. For 130×253 that
        // is min(104, 113.85) = 104, centred horizontally (left edge 13) and 18% down, about 45.5
        // pixels.
        const qreal side = qMin(r.width() * 0.8, r.height() * 0.45);
        const QRectF icon(r.center().x() - side / 2, r.height() * 0.18, side, side);
        Pictures::trayFrame(0).paint(&p, icon.toRect());
    }
};

} // namespace

TFrmAbout::TFrmAbout(QWidget *owner, const QUrl &home, const QString &homeText) : QDialog(owner), m_home(home)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(360, 253);
    setWindowModality(Qt::WindowModal);

    img1 = new AboutPicture(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setGeometry(0, 0, 130, 253);

    lbl1 = new QLabel(QStringLiteral("Vireo Video Download"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    QFont large = lbl1->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    large.setBold(true);
    lbl1->setFont(large);
    lbl1->setStyleSheet(QStringLiteral("color: #0000ff"));
    lbl1->setGeometry(140, 20, 216, 30);

    // Built from the program's own file version each time a box is created.
    lblver = new QLabel(VersionText(), this);
    lblver->setObjectName(QStringLiteral("lblver"));
    lblver->setGeometry(142, 62, 210, 20);

    lblright = new QLabel(QStringLiteral("Copyright \u00a9 Kelvane.\nAll rights reserved.\n\n"
                                         "Downloads and converts videos for your own use; respect the rights "
                                         "of their owners."),
                          this);
    lblright->setObjectName(QStringLiteral("lblright"));
    lblright->setWordWrap(true);
    lblright->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblright->setGeometry(142, 90, 206, 96);

    lblweb = new QLabel(homeText, this);
    lblweb->setObjectName(QStringLiteral("lblweb"));
    lblweb->setStyleSheet(QStringLiteral("color: #0000ff"));
    lblweb->setCursor(Qt::PointingHandCursor);
    // Plain text, so a home text containing markup characters is shown as written, not rendered.
    lblweb->setTextFormat(Qt::PlainText);
    lblweb->setGeometry(142, 190, 210, 20);
    // The label's enter, leave and release events come to eventFilter here.
    lblweb->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(267, 219, 85, 26);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // The box is created for each use, so translating here covers every showing.
    TranslateForm();
}

// Each 32-bit half holds two 16-bit parts; minor and release are joined with no dot. For MS
// 0x00020005 and LS 0x0003000B it gives "Version:2.53  Build:11".
QString TFrmAbout::VersionText()
{
    TFileVersionInfo v;
    ReadFileVersion(QString(), v);
    return QStringLiteral("Version:%1.%2%3  Build:%4")
        .arg(v.dwFileVersionMS >> 16)
        .arg(v.dwFileVersionMS & 0xffff)
        .arg(v.dwFileVersionLS >> 16)
        .arg(v.dwFileVersionLS & 0xffff);
}

void TFrmAbout::TranslateForm()
{
    // Reuses the options dialog's OK caption key instead of a key of its own.
    btnOK->setText(GetLangText(QStringLiteral("Translation"), QStringLiteral("Frm_opt.btn_OK.caption"),
                               QStringLiteral("OK")));
}

void TFrmAbout::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        TranslateForm();
}

bool TFrmAbout::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == lblweb) {
        switch (e->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            QFont f = lblweb->font();
            f.setUnderline(e->type() == QEvent::Enter);
            lblweb->setFont(f);
            break;
        }
        case QEvent::MouseButtonRelease:
            // Only a left release still inside the label counts, so pressing and dragging off
            // cancels. An invalid or empty home address opens nothing.
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton &&
                lblweb->rect().contains(static_cast<QMouseEvent *>(e)->position().toPoint()) &&
                m_home.isValid() && !m_home.isEmpty())
                QDesktopServices::openUrl(m_home);
            break;
        default:
            break;
        }
    }
    // Events are never consumed here; the label still gets all of them.
    return QDialog::eventFilter(watched, e);
}
