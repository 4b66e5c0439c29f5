#include "KeyboardNavigation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

namespace {

// Each page's button that Enter presses first: the way forward.
struct PrimaryButton
{
    const char* page;
    const char* button;
};
const PrimaryButton kPrimaryButtons[] = {
    {"page_select_device", "button_next_select_device"},
    {"page_firmware_info", "button_next_firmware_info_2"},
    {"page_device_connected", "button_update_device_connected"},
    {"page_update_complete", "button_quit_program"},
};

// Left to right and top to bottom on each page; hidden pages drop out of the chain by themselves.
const char* const kTabChain[] = {
    "button_start_select_language",
    "comboBox_select_language",
    "button_next_select_device",
    "button_release_note_firmware_info",
    "button_previous_firmware_info_2",
    "button_next_firmware_info_2",
    "button_update_device_connected",
    "button_goto_first",
    "button_quit_program",
};

} // namespace

// A bright frame that stands out on the blue, grey and white buttons alike.
const char* const KeyboardNavigation::kFocusStyle = "\nQPushButton:focus {\nborder: 3px solid #ffb300;\n}";

KeyboardNavigation::KeyboardNavigation(QWidget* mainWindow) : QObject(mainWindow), window(mainWindow)
{
    deviceChooser = find<QStackedWidget>("stackedWidget_select_device");
    devicePage = find("page_select_device");
    setTabOrder();
    styleButtons();
    nameButtons();
    window->installEventFilter(this);

    for (const char* stack : {"stackedWidget", "stackedWidget_main", "stackedWidget_connect_device"}) {
        if (auto* widget = find<QStackedWidget>(stack)) {
            // After the window's own handlers, which may still change pages or enable buttons.
            connect(widget, &QStackedWidget::currentChanged, this,
                    [this] { QTimer::singleShot(0, this, &KeyboardNavigation::focusShownPage); });
        }
    }
    // The update button is off while the device's agent connects; it takes the focus once it is on.
    if (auto* update = find<QPushButton>("button_update_device_connected")) {
        update->installEventFilter(this);
    }
    if (devicePage) {
        for (QWidget* child : devicePage->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
}

template <class T> T* KeyboardNavigation::find(const char* name) const
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

void KeyboardNavigation::setTabOrder()
{
    QWidget* previous = nullptr;
    for (const char* name : kTabChain) {
        QWidget* widget = find(name);
        if (!widget) {
            continue;
        }
        if (previous) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
    // The Left and Right keys choose the device; its arrows would be Tab stops that repeat them.
    if (devicePage) {
        for (QPushButton* button : devicePage->findChildren<QPushButton*>()) {
            if (button->objectName().contains(QLatin1String("_device_"))) {
                button->setFocusPolicy(Qt::NoFocus);
            }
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
    if (auto* notes = find<QPushButton>("button_release_note_firmware_info")) {
        notes->setAccessibleName(QCoreApplication::translate("MainWindow", "릴리즈 노트"));
    }
    if (deviceChooser) {
        deviceChooser->setAccessibleDescription(QCoreApplication::translate(
            "KeyboardNavigation", "왼쪽과 오른쪽 화살표 키로 기기를 선택합니다."));
    }
}

void KeyboardNavigation::focusShownPage()
{
    auto* windowStack = find<QStackedWidget>("stackedWidget");
    if (!windowStack || !window->isVisible()) {
        return;
    }
    QWidget* target = nullptr;
    if (windowStack->currentIndex() == 0) {
        target = find("button_start_select_language");
    } else {
        for (const PrimaryButton& primary : kPrimaryButtons) {
            QWidget* page = find(primary.page);
            QWidget* button = find(primary.button);
            if (page && button && page->isVisible() && button->isVisible() && button->isEnabled()) {
                target = button;
                break;
            }
        }
    }
    if (target && !target->hasFocus()) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void KeyboardNavigation::chooseModel(int step)
{
    if (!deviceChooser) {
        return;
    }
    deviceChooser->setCurrentIndex(qBound(kFirstModel, deviceChooser->currentIndex() + step, kLastModel));
}

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::LanguageChange) {
        nameButtons();
    } else if (event->type() == QEvent::EnabledChange &&
               watched->objectName() == QLatin1String("button_update_device_connected")) {
        QTimer::singleShot(0, this, &KeyboardNavigation::focusShownPage);
    } else if (event->type() == QEvent::KeyPress && devicePage &&
               devicePage->isAncestorOf(qobject_cast<QWidget*>(watched))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            chooseModel(key == Qt::Key_Left ? -1 : 1);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
