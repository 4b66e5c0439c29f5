// A white arc turning clockwise: the busy indicator over the window while the
// catalog loads and inside "Start Update" while the download agent connects.
#ifndef ORVO4_SPINNINGPROGRESSBAR_H
#define ORVO4_SPINNINGPROGRESSBAR_H

#include <QWidget>

class QTimer;

class SpinningProgressBar : public QWidget
{
    Q_OBJECT

public:
    SpinningProgressBar(int size, int lineWidth, QWidget* parent = nullptr);

    // In 1/16 degree, as QPainter::drawArc takes it.
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void updateAngle();

private:
    int angle_ = 0;
    int size_;
    int lineWidth_;
    QTimer* timer_;

    friend class SpinningProgressBarTest;
};

#endif // ORVO4_SPINNINGPROGRESSBAR_H
