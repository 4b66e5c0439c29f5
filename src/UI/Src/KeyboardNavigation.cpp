#include "KeyboardNavigation.h"

#include "Ui_MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

#include <iterator>

// A bright frame that stands out on the blue, grey and white buttons alike.
const char* const KeyboardNavigation::kFocusStyle = "\nQPushButton:focus {\nborder: 3px solid #ffb300;\n}";

KeyboardNavigation::KeyboardNavigation(QWidget* mainWindow, const Ui_MainWindow& form,
                                       QPushButton* connectBack)
    : QObject(mainWindow), window(mainWindow), form_(form), connectBack_(connectBack)
{
    setTabOrder();
    styleButtons();
    nameButtons();
    window->installEventFilter(this);

    for (QStackedWidget* stack :
         {form_.stackedWidget, form_.stackedWidget_main, form_.stackedWidget_connect_device}) {
        // After the window's own handlers, which may still change pages or enable buttons.
        connect(stack, &QStackedWidget::currentChanged, this,
                [this] { QTimer::singleShot(0, this, &KeyboardNavigation::focusShownPage); });
    }
    // The update button is off while the device's agent connects; it takes the focus once it is on.
    form_.button_update_device_connected->installEventFilter(this);
    for (QWidget* child : form_.page_select_device->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

void KeyboardNavigation::setTabOrder()
{
    // Left to right and top to bottom on each page; hidden pages drop out of the chain by themselves.
    QWidget* const chain[] = {
        form_.button_start_select_language,
        form_.comboBox_select_language,
        form_.button_next_select_device,
        form_.button_release_note_firmware_info,
        form_.button_previous_firmware_info_2,
        form_.button_next_firmware_info_2,
        connectBack_,
        form_.button_update_device_connected,
        form_.button_goto_first,
        form_.button_quit_program,
    };
    for (std::size_t i = 1; i < std::size(chain); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
    // The Left and Right keys choose the device; its arrows would be Tab stops that repeat them.
    for (QPushButton* button : form_.page_select_device->findChildren<QPushButton*>()) {
        if (button->objectName().contains(QLatin1String("_device_"))) {
            button->setFocusPolicy(Qt::NoFocus);
        }
    }
}

void KeyboardNavigation::styleButtons()
{
    static const QRegularExpression normalPicture(QStringLiteral("url\\(([^)]*)_nor\\.png\\)"));
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Outside a dialog a button takes Enter only when it is an auto-default one.
        button->setAutoDefault(true);
        const QString style = button->styleSheet();
        if (style.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch picture = normalPicture.match(style);
        if (picture.hasMatch()) {
            // A border would cut into the picture's frame: the pressed picture shows the focus.
            button->setStyleSheet(style +
                                  QStringLiteral("\nQPushButton:focus {\nborder-image:url(%1_press.png);\n}")
                                      .arg(picture.captured(1)));
        } else {
            button->setStyleSheet(style + QLatin1String(kFocusStyle));
        }
    }
}

void KeyboardNavigation::nameButtons()
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        const bool next = name.startsWith(QLatin1String("button_next_"));
        if (name.contains(QLatin1String("_device_"))) {
            button->setAccessibleName(next ? QCoreApplication::translate("KeyboardNavigation", "다음 기기")
                                           : QCoreApplication::translate("KeyboardNavigation", "이전 기기"));
        } else if (name.contains(QLatin1String("_install_info_"))) {
            button->setAccessibleName(next
                                          ? QCoreApplication::translate("KeyboardNavigation", "다음 페이지")
                                          : QCoreApplication::translate("KeyboardNavigation", "이전 페이지"));
        }
    }
    form_.button_release_note_firmware_info->setAccessibleName(
        QCoreApplication::translate("MainWindow", "릴리즈 노트"));
    form_.stackedWidget_select_device->setAccessibleDescription(
        QCoreApplication::translate("KeyboardNavigation", "왼쪽과 오른쪽 화살표 키로 기기를 선택합니다."));
}

void KeyboardNavigation::focusShownPage()
{
    if (!window->isVisible()) {
        return;
    }
    // Each page's button that Enter presses first: the way forward.
    const struct
    {
        QWidget* page;
        QPushButton* button;
    } primaryButtons[] = {
        {form_.page_select_device, form_.button_next_select_device},
        {form_.page_firmware_info, form_.button_next_firmware_info_2},
        {form_.page_device_connected, form_.button_update_device_connected},
        {form_.page_update_complete, form_.button_quit_program},
    };
    QWidget* target = nullptr;
    if (form_.stackedWidget->currentIndex() == 0) {
        target = form_.button_start_select_language;
    } else {
        for (const auto& primary : primaryButtons) {
            if (primary.page->isVisible() && primary.button->isVisible() && primary.button->isEnabled()) {
                target = primary.button;
                break;
            }
        }
    }
    if (target && !target->hasFocus()) {
        target->setFocus(Qt::OtherFocusReason);
    } else if (!target && form_.page_request_connection->isVisible() && connectBack_->hasFocus()) {
        // The page's stack gave the focus to its only button: Enter must not leave the wait.
        connectBack_->clearFocus();
    }
}

void KeyboardNavigation::chooseModel(int step)
{
    QStackedWidget* chooser = form_.stackedWidget_select_device;
    chooser->setCurrentIndex(qBound(kFirstModel, chooser->currentIndex() + step, kLastModel));
}

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::LanguageChange) {
        nameButtons();
    } else if (event->type() == QEvent::EnabledChange && watched == form_.button_update_device_connected) {
        QTimer::singleShot(0, this, &KeyboardNavigation::focusShownPage);
    } else if (event->type() == QEvent::KeyPress &&
               form_.page_select_device->isAncestorOf(qobject_cast<QWidget*>(watched))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            chooseModel(key == Qt::Key_Left ? -1 : 1);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
