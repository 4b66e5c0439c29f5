// An arc turning clockwise (white unless told otherwise): the busy indicator
// over the window while the catalog loads, inside "Start Update" while the
// download agent connects, and on the connect page while the device is looked for.
#ifndef ORVO4_SPINNINGPROGRESSBAR_H
#define ORVO4_SPINNINGPROGRESSBAR_H

#include <QColor>
#include <QWidget>

class QTimer;

class SpinningProgressBar : public QWidget
{
    Q_OBJECT

public:
    SpinningProgressBar(int size, int lineWidth, QWidget* parent = nullptr);

    // In 1/16 degree, as QPainter::drawArc takes it.
    int angle() const { return angle_; }
    void setColor(const QColor& color);
    // Hidden, it does not turn: nothing wakes the program for a picture nobody sees.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void updateAngle();

private:
    int angle_ = 0;
    int size_;
    int lineWidth_;
    QColor color_{255, 255, 255, 255};
    QTimer* timer_;

    friend class SpinningProgressBarTest;
};

#endif // ORVO4_SPINNINGPROGRESSBAR_H
