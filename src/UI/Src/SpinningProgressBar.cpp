/*
 * Turns an arc by letting a timer change one angle, which the paint handler reads at the next
 * repaint. The timer starts in the constructor, and setVisible stops and restarts it, so the angle
 * is kept while hidden.
 */
#include "SpinningProgressBar.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kStep = 80;           // per tick, in 1/16 degree
constexpr int kFullTurn = 360 * 16; // 5760
constexpr int kSpan = 120 * 16;     // the arc's length
constexpr int kTickMs = 16;
} // namespace

SpinningProgressBar::SpinningProgressBar(int size, int lineWidth, QWidget* parent)
    : QWidget(parent), size_(size), lineWidth_(lineWidth), timer_(new QTimer(this))
{
    setFixedSize(size_, size_);
    connect(timer_, &QTimer::timeout, this, &SpinningProgressBar::updateAngle);
    timer_->start(kTickMs);
}

void SpinningProgressBar::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void SpinningProgressBar::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible) {
        timer_->start(kTickMs);
    } else {
        timer_->stop();
    }
}

void SpinningProgressBar::updateAngle()
{
    angle_ -= kStep;
    // After 72 ticks (72 * 80 = 5760, about 1.15 s) the turn is complete and the count restarts at
    // 0.
    if (angle_ <= -kFullTurn) {
        angle_ = 0;
    }
    update();
}

void SpinningProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = lineWidth_;
    // The inset of half the pen width keeps the stroke inside the widget.
    const QRectF rect(w / 2, w / 2, width() - w, height() - w);
    painter.setPen(QPen(QBrush(color_), w, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(rect, angle_, kSpan);
}
