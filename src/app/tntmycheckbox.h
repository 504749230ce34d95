#pragma once

#include <QByteArray>
#include <QCheckBox>

// The check box of the dialogs. Its caption can also be read and set as 8-bit text in the system's
// local encoding, and it can size itself to its caption: while auto-size is on, every non-empty
// caption set through setCaption() resizes the box, measured with its own font, to
//   height = height of the caption's text rectangle + 4
//   width  = height of one line of the caption without accelerator marks (standing for the square)
//            + width of the caption's text rectangle + 8,
// the text rectangle being the caption's single-line extent with accelerator marks processed.
// Turning auto-size on applies the rule to the current caption at once. Auto-size is off at creation.
class Ttntmycheckbox : public QCheckBox
{
    Q_OBJECT

public:
    explicit Ttntmycheckbox(QWidget *parent = nullptr);
    Ttntmycheckbox(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return text(); }
    void setCaption(const QString &caption);

    QByteArray captionAnsi() const;
    void setCaptionAnsi(const QByteArray &caption);

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    // The size the rule gives for `caption` in `font`.
    static QSize autoSizeFor(const QFont &font, const QString &caption);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void applyAutoSize();

    bool m_autoSize = false;
};
