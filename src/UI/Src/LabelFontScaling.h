// The window's labels at the screen's logical dpi: the forms give point sizes
// for a design dpi, and every label is scaled from its size as built, so
// applying again (each resize) never compounds.
#ifndef ORVO4_LABELFONTSCALING_H
#define ORVO4_LABELFONTSCALING_H

#include <QHash>

class QLabel;
class QWidget;

class LabelFontScaling
{
public:
    // Labels are designed for this many logical dots per inch.
    static constexpr double kDesignDpi = 112.0;
    // The download hint is a long single line and is scaled down a little more.
    static constexpr double kDownloadHintDpi = 120.0;

    // Records the point size of every label below root as it is now.
    explicit LabelFontScaling(QWidget* root);

    // Sets every recorded label's size for the dpi; labels made later (such as the
    // busy overlay) are left alone.
    void apply(double logicalDpi);
    // For the primary screen's logical dpi; nothing without a screen.
    void applyForScreen();

private:
    QWidget* root_;
    QHash<QLabel*, double> recorded_;
};

#endif // ORVO4_LABELFONTSCALING_H
