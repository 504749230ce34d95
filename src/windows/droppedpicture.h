#pragma once

#include <QImage>

#include <optional>

class QMimeData;

// A picture that was dropped, read from the drag's data only when asked for: a receiver that does
// not want it costs no decoding. It refers to the drag's data and is valid only for the duration of
// the event that hands it over. User-interface thread only.
class DroppedPicture
{
public:
    explicit DroppedPicture(const QMimeData *data) : m_data(data) {}

    // The picture: the drag's own image, else the first image/* format that decodes (within Qt's
    // allocation limit for images); a null image when none does. Decoded at the first call only.
    QImage image() const;

private:
    const QMimeData *m_data;
    mutable std::optional<QImage> m_image;
};
