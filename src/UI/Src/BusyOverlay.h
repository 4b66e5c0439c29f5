// The busy overlay: a dimmed cover of the whole window with a large spinner in
// its middle, shown while the catalog is asked for. Exactly one cover and one
// spinner however often it is shown; both are children of the window.
#ifndef ORVO4_BUSYOVERLAY_H
#define ORVO4_BUSYOVERLAY_H

#include <QPointer>

class QLabel;
class QWidget;
class SpinningProgressBar;

class BusyOverlay
{
public:
    explicit BusyOverlay(QWidget* window);
    BusyOverlay(const BusyOverlay&) = delete;
    BusyOverlay& operator=(const BusyOverlay&) = delete;

    // Covers the window as it is now; one shown before is replaced.
    void show();
    // Removes the cover and the spinner; nothing when none is shown.
    void hide();
    bool isShown() const { return !cover_.isNull(); }

private:
    QWidget* window_;
    QPointer<QLabel> cover_;
    QPointer<SpinningProgressBar> spinner_;
};

#endif // ORVO4_BUSYOVERLAY_H
