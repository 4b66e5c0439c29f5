// The five numbered steps above the wizard's pages: the steps before the page
// shown are ticked, its own is selected, the later ones are plain.
#ifndef ORVO4_STEPINDICATOR_H
#define ORVO4_STEPINDICATOR_H

class Ui_MainWindow;

namespace StepIndicator {

// For the main stack's page index 1 to 5; the device page (0) leaves it as it was.
void show(const Ui_MainWindow& form, int page);

} // namespace StepIndicator

#endif // ORVO4_STEPINDICATOR_H
