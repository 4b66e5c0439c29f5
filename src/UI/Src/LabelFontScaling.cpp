/*
 * Takes each label's point size once at construction and later scales from that record, so the
 * labels must exist before this object is built.
 */
#include "LabelFontScaling.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

LabelFontScaling::LabelFontScaling(QWidget* root) : root_(root)
{
    for (QLabel* label : root_->findChildren<QLabel*>()) {
        recorded_.insert(label, label->font().pointSizeF());
    }
}

void LabelFontScaling::apply(double logicalDpi)
{
    // Walking the live children, not the hash, means a deleted label's stale key is never
    // dereferenced.
    for (QLabel* label : root_->findChildren<QLabel*>()) {
        const auto recorded = recorded_.constFind(label);
        if (recorded == recorded_.constEnd()) {
            continue;
        }
        const double designDpi =
            label->objectName() == QLatin1String("label_info_download_2") ? kDownloadHintDpi : kDesignDpi;
        QFont font = label->font();
        // Recorded 14 points at 96 dpi gives 14 * 96 / 112 = 12.
        font.setPointSizeF(recorded.value() * logicalDpi / designDpi);
        label->setFont(font);
    }
}

void LabelFontScaling::applyForScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        apply(screen->logicalDotsPerInch());
    }
}
