#include "BusyOverlay.h"

#include "SpinningProgressBar.h"

#include <QLabel>

namespace {

constexpr int kSpinnerSize = 90;
constexpr int kSpinnerLineWidth = 6;

} // namespace

BusyOverlay::BusyOverlay(QWidget* window) : window_(window) {}

void BusyOverlay::show()
{
    // Exactly one cover and one spinner, however often Retry is pressed.
    delete spinner_;
    delete cover_;
    cover_ = new QLabel(window_);
    cover_->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
    cover_->setGeometry(window_->rect());
    spinner_ = new SpinningProgressBar(kSpinnerSize, kSpinnerLineWidth, window_);
    spinner_->move((window_->width() - spinner_->width()) / 2, (window_->height() - spinner_->height()) / 2);
    spinner_->raise();
    cover_->show();
    spinner_->show();
}

void BusyOverlay::hide()
{
    // Later: hide() may be reached from a signal of something the cover holds up.
    if (spinner_) {
        spinner_->hide();
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    if (cover_) {
        cover_->hide();
        cover_->deleteLater();
        cover_ = nullptr;
    }
}
