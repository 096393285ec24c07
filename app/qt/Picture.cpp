/*
 * Loads an image file once and draws it centred in the widget on a see-through background, shrunk
 * with its aspect ratio kept when it is larger than the widget and never enlarged. A device-pixel
 * copy is cached between paints and rebuilt only when the needed pixel size changes.
 */
#include "app/qt/Picture.h"

#include <QPainter>

namespace zelta::app {

Picture::Picture(const QString& imageFile, QWidget* parent) : QWidget(parent), image_(imageFile) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QRect Picture::imageRect() const {
    if (image_.isNull())
        return {};
    QSize size = image_.size();
    // Only shrinks: a 200 x 100 image in a 100 x 100 widget becomes 100 x 50 at (0, 25), while a
    // 50 x 50 image stays 50 x 50 at (25, 25).
    if (size.width() > width() || size.height() > height())
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void Picture::paintEvent(QPaintEvent*) {
    auto target = imageRect();
    if (target.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize device = target.size() * ratio;
    // At a ratio of 2, a 100 x 50 target needs a 200 x 100 pixmap; setting the ratio on it makes
    // it draw at 100 x 50 logical pixels.
    if (scaled_.size() != device) {
        scaled_ = QPixmap::fromImage(
            image_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled_.setDevicePixelRatio(ratio);
    }
    QPainter(this).drawPixmap(target.topLeft(), scaled_);
}

} // namespace zelta::app
