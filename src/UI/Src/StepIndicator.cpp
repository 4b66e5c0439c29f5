#include "StepIndicator.h"

#include "Ui_MainWindow.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>

namespace {

const QString kPictureFolder = QStringLiteral(":/new/prefix1/ruv-06/xxxhdpi/");
const QString kStepDone = QStringLiteral("color:#4200ea");
const QString kStepOpen = QStringLiteral("color:#a8a8a8");
constexpr int kSteps = 5;

} // namespace

void StepIndicator::show(const Ui_MainWindow& form, int page)
{
    if (page < 1 || page > kSteps) {
        return;
    }
    QLabel* const icons[] = {form.label_step2_firmware_info, form.label_step3_download,
                             form.label_step4_connect_device, form.label_step5_update,
                             form.label_step6_complete};
    QLabel* const captions[] = {form.label_step2_text_firmware_info, form.label_step3_text_download,
                                form.label_step4_text_connect_device, form.label_step5_text_update,
                                form.label_step6_text_complete};
    QFrame* const lines[] = {form.line_2, form.line_3, form.line_4, form.line_5};

    for (int step = 1; step <= kSteps; ++step) {
        QString picture;
        if (step < page) {
            picture = QStringLiteral("step_check.png");
        } else if (step == page) {
            picture = QStringLiteral("step_%1_sel.png").arg(step);
        } else {
            picture = QStringLiteral("step_%1_nor.png").arg(step);
        }
        icons[step - 1]->setPixmap(QPixmap(kPictureFolder + picture));
        captions[step - 1]->setStyleSheet(step <= page ? kStepDone : kStepOpen);
        if (step < kSteps) {
            lines[step - 1]->setStyleSheet(step < page ? kStepDone : kStepOpen);
        }
    }
}
