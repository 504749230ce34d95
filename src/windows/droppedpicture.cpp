/*
 * image() decodes on its first call and caches the result, a null image included, so later calls
 * never touch the drag's data again.
 */
#include "droppedpicture.h"

#include <QMimeData>

QImage DroppedPicture::image() const
{
    if (m_image)
        return *m_image;
    QImage image;
    if (m_data) {
        image = qvariant_cast<QImage>(m_data->imageData());
        if (image.isNull()) {
            for (const QString &format : m_data->formats())
                if (format.startsWith(QLatin1String("image/")) && image.loadFromData(m_data->data(format)))
                    break;
        }
    }
    m_image = image;
    return image;
}
