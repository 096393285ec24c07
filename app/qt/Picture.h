#pragma once
// A picture that is scaled down proportionally to fit its bounds, centred, and drawn over
// whatever lies behind it.

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace zelta::app {

class Picture : public QWidget {
    Q_OBJECT

public:
    Picture(const QString& imageFile, QWidget* parent);
    const QImage& image() const { return image_; }
    // Where the image is drawn, in the widget's coordinates.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_;
};

} // namespace zelta::app
