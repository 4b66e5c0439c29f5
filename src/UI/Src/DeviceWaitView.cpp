#include "DeviceWaitView.h"

#include "Cmd/FailureCatalogue.h"
#include "SpinningProgressBar.h"
#include "UiFonts.h"
#include "Ui_MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kTickMs = 1000;

// In the white frame of the request page (840 x 380), under the instruction and
// the line that the screen will switch by itself (which ends at 136).
const QRect kWaitRow(20, 138, 800, 36);
constexpr int kLookingSize = 32;
constexpr int kLookingLineWidth = 4;
// The picture keeps its proportions (450 x 200) wherever it goes.
const QRect kPictureAlone(222, 182, 396, 176);
const QRect kPictureBeside(20, 190, 330, 147);
const QRect kWords(370, 182, 450, 140);
// The frame's bottom right corner, below the words, right of the picture.
const QRect kBack(690, 330, 130, 36);

QLabel* wordsLabel(QWidget* parent, const char* name, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #000000"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DeviceWaitView::DeviceWaitView(Ui_MainWindow& form) : QObject(form.page_request_connection), ui(form)
{
    // The busy indicator where the eye is: beside the time left, in the page's blue.
    auto* waitRow = new QWidget(ui.frame);
    waitRow->setObjectName(QStringLiteral("widget_wait_connect_device"));
    waitRow->setGeometry(kWaitRow);
    auto* row = new QHBoxLayout(waitRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    looking = new SpinningProgressBar(kLookingSize, kLookingLineWidth, waitRow);
    looking->setObjectName(QStringLiteral("spinner_looking_connect_device"));
    looking->setColor(QColor(0x44, 0x8a, 0xff));
    looking->hide();
    timeLeft = new QLabel(waitRow);
    timeLeft->setObjectName(QStringLiteral("label_time_left_connect_device"));
    timeLeft->setFont(UiFonts::font(13, QFont::Bold));
    timeLeft->setStyleSheet(QStringLiteral("color: #448aff"));
    timeLeft->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timeLeft->hide();
    row->addStretch(1);
    row->addWidget(looking);
    row->addWidget(timeLeft);
    row->addStretch(1);

    words = new QWidget(ui.frame);
    words->setObjectName(QStringLiteral("widget_sighting_connect_device"));
    words->setGeometry(kWords);
    auto* column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    seen = wordsLabel(words, "label_seen_connect_device", UiFonts::font(13, QFont::Bold));
    nextStep = wordsLabel(words, "label_next_step_connect_device", UiFonts::font(12));
    column->addWidget(seen);
    column->addWidget(nextStep);
    column->addStretch(1);
    words->hide();

    // A line button as the firmware information's release note, made before the
    // window's keyboard navigation gives every button its focus look.
    back = new QPushButton(ui.frame);
    back->setObjectName(QStringLiteral("button_to_start_connect_device"));
    back->setGeometry(kBack);
    back->setFont(UiFonts::font(12));
    back->setStyleSheet(ui.button_release_note_firmware_info->styleSheet());
    connect(back, &QPushButton::clicked, this, &DeviceWaitView::backRequested);

    // Escape on the page, while no dialog is over it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), ui.page_request_connection);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!QApplication::activeModalWidget() && back->isVisible() && back->isEnabled()) {
            emit backRequested();
        }
    });

    countdown.setInterval(kTickMs);
    connect(&countdown, &QTimer::timeout, this, &DeviceWaitView::showTimeLeft);
    arrange();
    retranslate();
}

void DeviceWaitView::retranslate()
{
    back->setText(QCoreApplication::translate("MainWindow", "처음으로"));
    if (countdown.isActive() || !timeLeft->isHidden()) {
        showTimeLeft();
    }
    showSighting(sighting);
}

void DeviceWaitView::startCountdown(std::function<qint64()> remaining)
{
    remainingMs = std::move(remaining);
    countdown.start();
    showTimeLeft();
}

void DeviceWaitView::showTimeLeft()
{
    const qint64 remaining = remainingMs ? qMax<qint64>(0, remainingMs()) : 0;
    timeLeft->setText(FailureCatalogue::timeLeftText(remaining));
    timeLeft->show();
    if (remaining == 0) {
        countdown.stop(); // "0:00" until the run says how the wait ended
    }
}

void DeviceWaitView::endWait()
{
    countdown.stop();
    timeLeft->hide();
    timeLeft->clear();
    showSighting(DeviceSighting());
}

void DeviceWaitView::showSighting(const DeviceSighting& current)
{
    sighting = current;
    const SightingWords said = sightingWords(sighting);
    seen->setText(said.seen);
    nextStep->setText(said.nextStep);
    nextStep->setVisible(!said.nextStep.isEmpty());
    arrange();
}

void DeviceWaitView::arrange()
{
    const bool beside = !seen->text().isEmpty();
    words->setVisible(beside);
    ui.label_png_connect_device->setGeometry(beside ? kPictureBeside : kPictureAlone);
}

void DeviceWaitView::setLooking(bool on)
{
    looking->setVisible(on);
}

bool DeviceWaitView::isLooking() const
{
    return looking->isVisible();
}
