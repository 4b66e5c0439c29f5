/*
 * Shows a fixed text above an endlessly moving bar, with no button and no way for the user to
 * dismiss it.
 */
#include "CloseLoadingDialog.h"

#include "UiFonts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

CloseLoadingDialog::CloseLoadingDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CloseLoadingDialog"));
    resize(400, 140);
    setWindowTitle(QCoreApplication::translate("CloseLoadingDialog", "Dialog", nullptr));

    progressBar_close_loading = new QProgressBar(this);
    progressBar_close_loading->setObjectName(QStringLiteral("progressBar_close_loading"));
    progressBar_close_loading->setGeometry(QRect(70, 90, 261, 16));
    progressBar_close_loading->setValue(0);
    progressBar_close_loading->setTextVisible(false);

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(60, 40, 280, 30));
    label->setFont(UiFonts::font(12));
    label->setAlignment(Qt::AlignCenter);
    label->setText(QCoreApplication::translate("CloseLoadingDialog", "프로그램 종료 중입니다.", nullptr));

    // A zero range makes the bar run its busy animation.
    progressBar_close_loading->setRange(0, 0);
    // The chunk width sets the size of the blue block that travels along the 261 pixel bar.
    progressBar_close_loading->setStyleSheet(
        QStringLiteral("QProgressBar {background-color: #f3f3f3;}"
                       "QProgressBar::chunk {background-color: #448aff;width: 80px;}"));
}

// QDialog's close event relies on reject() to hide the dialog and is ignored if it is still
// visible, so this empty body stops both Escape and close.
void CloseLoadingDialog::reject() {}
