// The connect page while a run waits for the device: the time the wait still
// lasts, counting down each second, with the busy indicator beside it; what
// the PC sees of the device and what to try, in the failure catalogue's words,
// beside the picture; and a way back to the start at any time, its button
// reached by Tab and Escape doing the same. The words are the core's; this
// class only lays them out.
#ifndef ORVO4_DEVICEWAITVIEW_H
#define ORVO4_DEVICEWAITVIEW_H

#include "Cmd/DeviceSightings.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class SpinningProgressBar;
class Ui_MainWindow;

class DeviceWaitView : public QObject
{
    Q_OBJECT

public:
    // Its widgets are children of the form's request page, which owns this object too.
    explicit DeviceWaitView(Ui_MainWindow& form);

    // A wait begins: the time left, as remaining() says it (the run's own count), is
    // shown once a second until the wait ends.
    void startCountdown(std::function<qint64()> remaining);
    // The wait is over (the device answered, the run failed or ends): no time left
    // is shown and nothing of what the PC saw.
    void endWait();
    bool isCountingDown() const { return countdown.isActive(); }

    // What the PC sees now; Waiting and Unwatched say nothing.
    void showSighting(const DeviceSighting& sighting);

    void setLooking(bool on);
    bool isLooking() const;

    QPushButton* backButton() const { return back; }

    // The texts this class sets, again in the language installed now.
    void retranslate();

signals:
    // The person asked to leave the wait for the start (the button or Escape).
    void backRequested();

private:
    void showTimeLeft();
    // The picture alone in the middle, or beside the words of what the PC sees.
    void arrange();

    Ui_MainWindow& ui;
    SpinningProgressBar* looking = nullptr;
    QLabel* timeLeft = nullptr;
    QWidget* words = nullptr;
    QLabel* seen = nullptr;
    QLabel* nextStep = nullptr;
    QPushButton* back = nullptr;

    QTimer countdown;
    std::function<qint64()> remainingMs;
    DeviceSighting sighting;
};

#endif // ORVO4_DEVICEWAITVIEW_H
