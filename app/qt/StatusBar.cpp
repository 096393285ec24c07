#include "app/qt/StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace zelta::app {

namespace {

// A caption is never cut: with a font wider than the designed one the pane grows.
void fitWidth(QLabel* label, int designed) {
    label->ensurePolished(); // the theme's padding counts
    label->setFixedWidth(std::max(designed, label->fontMetrics().horizontalAdvance(label->text()) +
                                                label->contentsMargins().left() +
                                                label->contentsMargins().right()));
}

QLabel* pane(QWidget* parent, const char* name, const QString& text, Qt::Alignment align,
             int width) {
    auto* label = new QLabel(text, parent);
    // Set on each pane: the theme's rules for the panes would otherwise give them the
    // desktop's default font instead of the window's.
    label->setFont(parent->font());
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(align | Qt::AlignVCenter);
    if (width > 0)
        fitWidth(label, width);
    label->setSizePolicy(width > 0 ? QSizePolicy::Fixed : QSizePolicy::Ignored,
                         QSizePolicy::Preferred);
    return label;
}

} // namespace

StatusBar::StatusBar(double scale, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setFont(parent->font());
    setFrameShape(QFrame::NoFrame);
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };

    auto* ipCaption = pane(this, "IpCaptionPane", QStringLiteral("IP"), Qt::AlignRight, px(18));
    ipCaption->setProperty("caption", true);
    ipLine_ = pane(this, "Lb_Pnl_IP", QString(), Qt::AlignLeft, 0);
    auto* versionCaption =
        pane(this, "VersionCaptionPane", QStringLiteral("Versão"), Qt::AlignLeft, px(40));
    versionCaption->setProperty("caption", true);
    version_ = pane(this, "VersionPane", QString(), Qt::AlignHCenter, px(94));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ipCaption);
    layout->addWidget(ipLine_, 1);
    layout->addWidget(versionCaption);
    layout->addWidget(version_);
    versionWidth_ = px(94);
}

void StatusBar::setVersion(const QString& text) {
    version_->setText(text);
    fitWidth(version_, versionWidth_);
}

} // namespace zelta::app
