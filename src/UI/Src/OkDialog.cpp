/*
 * Fills an application-modal dialog with one child label whose geometry repeats the 220 by 140
 * window size; no layout links the two, so both sizes must change together for the text to stay
 * centred.
 */
#include "OkDialog.h"

#include "UiFonts.h"

#include <QCoreApplication>
#include <QLabel>

OkDialog::OkDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OkDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(220, 140);
    setStyleSheet(QStringLiteral("background-color:#ffffff"));
    setWindowTitle(QCoreApplication::translate("OkDialog", "Dialog", nullptr));

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(0, 0, 220, 140));
    label->setFont(UiFonts::font(48, 75));
    label->setStyleSheet(QStringLiteral("color:#000000"));
    label->setAlignment(Qt::AlignCenter);
    label->setText(QCoreApplication::translate("OkDialog", "OK", nullptr));
}
