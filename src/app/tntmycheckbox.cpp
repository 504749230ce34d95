/*
 * Wraps a QCheckBox whose caption can be set as text or as local 8-bit bytes, and which can size
 * itself to that caption. setCaption, setCaptionAnsi and setAutoSize all lead to applyAutoSize,
 * which resizes the box by the static autoSizeFor rule. While auto-size is on, sizeHint and
 * minimumSizeHint report the same rule to layouts.
 */
#include "tntmycheckbox.h"

#include <QFontMetrics>

Ttntmycheckbox::Ttntmycheckbox(QWidget *parent) : QCheckBox(parent) {}

Ttntmycheckbox::Ttntmycheckbox(const QString &caption, QWidget *parent) : QCheckBox(caption, parent) {}

void Ttntmycheckbox::setCaption(const QString &caption)
{
    setText(caption);
    // An empty caption leaves the previous size in place.
    if (m_autoSize && !caption.isEmpty())
        applyAutoSize();
}

QByteArray Ttntmycheckbox::captionAnsi() const
{
    return text().toLocal8Bit();
}

void Ttntmycheckbox::setCaptionAnsi(const QByteArray &caption)
{
    setCaption(QString::fromLocal8Bit(caption));
}

void Ttntmycheckbox::setAutoSize(bool on)
{
    m_autoSize = on;
    if (m_autoSize && !text().isEmpty())
        applyAutoSize();
}

QSize Ttntmycheckbox::autoSizeFor(const QFont &font, const QString &caption)
{
    const QFontMetrics fm(font);
    QString plain;
    plain.reserve(caption.size());
    // Builds the caption as it is shown: "&Save" gives "Save", "a&&b" gives "a&b", and a lone
    // trailing "&" is dropped.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i; // "&x" shows x, "&&" shows one "&"
        else if (caption[i] == QLatin1Char('&'))
            continue;
        plain += caption[i];
    }
    const QSize textRect = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
    // An empty shown caption is measured as one space, so the square still gets a full line's
    // height.
    const int lineHeight =
        fm.size(Qt::TextSingleLine, plain.isEmpty() ? QStringLiteral(" ") : plain).height();
    // With a line height of 16 and a text rectangle of 30 by 16, this gives 54 by 20.
    return QSize(lineHeight + textRect.width() + 8, textRect.height() + 4);
}

void Ttntmycheckbox::applyAutoSize()
{
    const QSize size = autoSizeFor(font(), text());
    // Clears any minimum first, since resize() never goes below the minimum size.
    setMinimumSize(0, 0);
    resize(size);
    updateGeometry();
}

QSize Ttntmycheckbox::sizeHint() const
{
    return m_autoSize ? autoSizeFor(font(), text()) : QCheckBox::sizeHint();
}

QSize Ttntmycheckbox::minimumSizeHint() const
{
    return m_autoSize ? sizeHint() : QCheckBox::minimumSizeHint();
}
