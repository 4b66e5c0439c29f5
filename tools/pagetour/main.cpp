// A picture tour of the real main window: builds MainWindow, shows it at its
// fixed size and saves a PNG of every page and sub-page of the wizard and of
// every dialog the wizard shows, first in Korean, then in English. The language
// is switched through the language box as a user would (its activated signal).
// Pages are reached by setting the stacked widgets directly; run-time texts are
// filled through the window's public slots. Each picture's texts are measured
// against their widgets, and texts that do not fit are listed at the end, with
// pictures that would be blown up on the display and the window's size.
//
// Usage: orvo4_pagetour [--english-window] [--scale 100|125|150|200] [--strict] <output folder>
//   --scale   takes the tour on a display scaled as a desktop at that setting
//             would (QT_SCREEN_SCALE_FACTORS, the factor not rounded); the
//             pictures are in device pixels and the report holds the window's size
//   --strict  ends with status 3 when the report lists a problem
#include "BaseDialog.h"
#include "CloseLoadingDialog.h"
#include "Download/FileDownloader.h"
#include "MainWindow.h"
#include "RunDialogs.h"
#include "RunPages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// A dialog's middle lies this close to the window's, less Qt's allowance for its frame.
constexpr int kCentreSlack = 2;
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool containsHangul(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) {
            return true;
        }
    }
    return false;
}

QString windowText(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

// The size a label's text needs, laid out as the label lays it out.
QSize neededSize(const QLabel* label, const QRect& room)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        document.setTextWidth(label->wordWrap() ? room.width() : -1);
        if (!label->wordWrap()) {
            document.setTextWidth(document.idealWidth());
        }
        return document.size().toSize();
    }
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | Qt::TextExpandTabs | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect area = label->wordWrap() ? QRect(0, 0, room.width(), 100000) : QRect(0, 0, 100000, 100000);
    return metrics.boundingRect(area, flags, label->text()).size();
}

class Tour
{
public:
    Tour(const QString& folder, bool grabScreen) : outDir(folder), screenGrabs(grabScreen) {}

    void setWindow(MainWindow* current) { window = current; }
    void startLanguage(const QString& code)
    {
        language = code;
        number = 0;
    }

    template <class T = QWidget> T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            std::fprintf(stderr, "pagetour: the window has no %s\n", name);
        }
        return found;
    }

    void setIndex(const char* stack, int index)
    {
        if (auto* widget = child<QStackedWidget>(stack)) {
            widget->setCurrentIndex(index);
        }
    }

    void showMainPage(int index)
    {
        setIndex("stackedWidget", 1);
        setIndex("stackedWidget_main", index);
    }

    void shootPage(const QString& name, const std::function<void()>& before)
    {
        before();
        shootPage(name);
    }

    void shootPage(const QString& name)
    {
        settle(60);
        save(nextName(name), window->grab().toImage());
        checkFit(window, name);
    }

    // Runs trigger, which must show one BaseDialog; the show hook takes its picture.
    void shootDialog(const QString& name, const std::function<void()>& trigger)
    {
        pendingDialog = nextName(QStringLiteral("dialog_") + name);
        dialogShown = false;
        trigger();
        // Dialogs open without an event loop of their own: the hook runs from the loop.
        for (int waited = 0; !dialogShown && waited < 5000; waited += 20) {
            settle(20);
        }
        if (!dialogShown) {
            problems << QStringLiteral("%1: the dialog %2 was not shown").arg(language, name);
        }
        pendingDialog.clear();
    }

    // The show hook: a picture of the dialog over the dimmed window, then
    // the dialog is closed without running any of its actions.
    void onDialogShown(BaseDialog* dialog)
    {
        dialogShown = true;
        const QString name = pendingDialog.isEmpty() ? nextName(QStringLiteral("dialog_unexpected")) : pendingDialog;
        settle(120);
        QImage picture = window->grab().toImage();
        {
            QPainter painter(&picture);
            const QPoint offset = dialog->geometry().topLeft() - window->geometry().topLeft();
            painter.drawPixmap(offset, dialog->grab());
        }
        save(name, picture);
        if (screenGrabs) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                save(name + QStringLiteral("_screen"), screen->grabWindow(0).toImage());
            }
        }
        checkFit(dialog, name);
        // Over the dimmed window, in its middle: Qt centres the dialog's frame, and where it
        // sees no frame (no window manager) it allows 10 by 40 pixels for one.
        const QPoint off = dialog->geometry().center() - window->geometry().center();
        if (off.x() < -kFrameWidth - kCentreSlack || off.x() > kCentreSlack ||
            off.y() < -kFrameHeight - kCentreSlack || off.y() > kCentreSlack) {
            problems << QStringLiteral("not centred: %1 %2: %3 px beside and %4 px below the window's middle")
                            .arg(language, name)
                            .arg(off.x())
                            .arg(off.y());
        }
        dialog->QDialog::reject(); // past the override that keeps the dialog open
    }

    void shootCloseLoadingDialog()
    {
        const QString name = nextName(QStringLiteral("dialog_closing"));
        CloseLoadingDialog dialog(nullptr);
        dialog.setWindowFlags(dialog.windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
        dialog.show();
        settle(120);
        save(name, dialog.grab().toImage());
        if (screenGrabs) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                save(name + QStringLiteral("_screen"), screen->grabWindow(0).toImage());
            }
        }
        checkFit(&dialog, name);
    }

    void note(const QString& text) { problems << text; }

    // The window's size in device pixels; up to 150 % it must fit a 1920 x 1080 screen.
    void checkWindowSize(const QWidget& shown, int scalePercent)
    {
        const QSize device = shown.frameGeometry().size() * shown.devicePixelRatioF();
        windowLine = QStringLiteral("window at %1 %: %2 x %3 device pixels (device pixel ratio %4)")
                         .arg(scalePercent)
                         .arg(device.width())
                         .arg(device.height())
                         .arg(shown.devicePixelRatioF());
        // Xvfb's 96 dpi is 96.01 or so, a factor a hair above 1.
        if (qAbs(shown.devicePixelRatioF() - scalePercent / 100.0) > 0.005) {
            problems << QStringLiteral("the scale: the window's device pixel ratio is %1, not %2")
                            .arg(shown.devicePixelRatioF())
                            .arg(scalePercent / 100.0);
        }
        // Label fonts follow the logical dpi; a screen factor that lowered it would leave them small.
        if (const QScreen* screen = shown.screen(); screen && qRound(screen->logicalDotsPerInch()) != 96) {
            problems << QStringLiteral("the scale: the screen's logical dpi is %1, not 96; the texts would not "
                                       "grow with the display")
                            .arg(screen->logicalDotsPerInch());
        }
        if (scalePercent <= 150 && (device.width() > 1920 || device.height() > 1080)) {
            problems << QStringLiteral("does not fit the screen: at %1 % the window needs %2 x %3 device "
                                       "pixels, a 1920 x 1080 screen has fewer")
                            .arg(scalePercent)
                            .arg(device.width())
                            .arg(device.height());
        }
    }

    bool hasProblems() const { return !problems.isEmpty(); }

    int report() const
    {
        std::fflush(stdout);
        std::printf("\nPage tour:\n");
        QFile file(outDir + QStringLiteral("/fit_report.txt"));
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        QStringList lines = problems;
        for (const QPair<int, int>& repeat : repeats) {
            if (repeat.second > 1) {
                lines[repeat.first] += QStringLiteral(" (and %1 more pictures)").arg(repeat.second - 1);
            }
        }
        if (!windowLine.isEmpty()) {
            std::printf("%s\n", qPrintable(windowLine));
            stream << windowLine << '\n';
        }
        for (const QString& line : qAsConst(lines)) {
            std::printf("%s\n", qPrintable(line));
            stream << line << '\n';
        }
        if (problems.isEmpty()) {
            std::printf("Every text fits its widget.\n");
            stream << "Every text fits its widget.\n";
        }
        std::printf("%d pictures in %s%s\n", saved, qPrintable(QDir::toNativeSeparators(outDir)),
                    written ? " (the list above is also in fit_report.txt)" : "");
        return failedSaves == 0 ? 0 : 1;
    }

private:
    QString nextName(const QString& name)
    {
        return QStringLiteral("%1_%2_%3").arg(language).arg(++number, 2, 10, QLatin1Char('0')).arg(name);
    }

    void save(const QString& name, const QImage& picture)
    {
        const QString path = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (picture.isNull() || !picture.save(path, "PNG")) {
            std::fprintf(stderr, "pagetour: could not save %s\n", qPrintable(path));
            ++failedSaves;
            return;
        }
        ++saved;
    }

    // Lists every shown text that needs more room than its widget has.
    void checkFit(QWidget* root, const QString& picture)
    {
        checkSharp(root, picture);
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->objectName().isEmpty()) {
                continue;
            }
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            const QSize needed = neededSize(label, room);
            // The room below the last line's baseline may be cut without cutting letters.
            const int spareHeight = QFontMetrics(label->font()).descent();
            if (needed.width() > room.width() || needed.height() > room.height() + spareHeight) {
                complain(picture, label, needed, room.size());
            }
            checkCovered(picture, label,
                         QStyle::alignedRect(label->layoutDirection(), label->alignment(), needed, room));
        }
        for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) {
                continue;
            }
            const QFontMetrics metrics(button->font());
            QSize needed(metrics.horizontalAdvance(button->text()), metrics.height());
            if (qobject_cast<const QCheckBox*>(button)) {
                needed.rwidth() += button->iconSize().width() + 8; // the box beside the text
            }
            if (needed.width() > button->width() || needed.height() > button->height() + metrics.descent()) {
                complain(picture, button, needed, button->size());
            }
            if (!qobject_cast<const QCheckBox*>(button)) {
                // The caption is centred in the contents rectangle, which a style sheet's padding moves.
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                checkCovered(picture, button,
                             QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, needed, contents));
            }
        }
    }

    // A picture with fewer pixels than its label covers on the screen is blown
    // up and looks soft; the label draws a larger one at the device's pixels.
    void checkSharp(QWidget* root, const QString& picture)
    {
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            const QPixmap shown = label->pixmap(Qt::ReturnByValue);
            if (!label->isVisible() || shown.isNull()) {
                continue;
            }
            const QSize room = label->hasScaledContents() ? label->contentsRect().size()
                                                          : shown.size() / shown.devicePixelRatioF();
            const QSize device = room * label->devicePixelRatioF();
            if (shown.width() < device.width() || shown.height() < device.height()) {
                addProblem(QStringLiteral("blurred: %1 %2 (%3): a %4x%5 picture on %6x%7 device pixels")
                               .arg(language, label->objectName(), picture)
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(device.width())
                               .arg(device.height()),
                           label, QStringLiteral("sharp"));
            }
        }
    }

    // A sibling made later is drawn on top: one that hides part of the text
    // (a button, a picture or a widget with its own background) is listed.
    void checkCovered(const QString& picture, const QWidget* widget, const QRect& textInWidget)
    {
        const QWidget* parent = widget->parentWidget();
        if (!parent) {
            return;
        }
        const QRect text = textInWidget.translated(widget->pos());
        const QObjectList& siblings = parent->children();
        for (int i = siblings.indexOf(const_cast<QWidget*>(widget)) + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
            if (!sibling || !sibling->isVisible() || !sibling->geometry().intersects(text)) {
                continue;
            }
            const auto* pictureLabel = qobject_cast<const QLabel*>(sibling);
            const QString style = sibling->styleSheet();
            const bool opaque = qobject_cast<const QAbstractButton*>(sibling) ||
                                (pictureLabel && !pictureLabel->pixmap(Qt::ReturnByValue).isNull()) ||
                                (style.contains(QLatin1String("background-color")) &&
                                 !style.contains(QLatin1String("rgba")));
            if (opaque) {
                const QRect hidden = sibling->geometry().intersected(text);
                addProblem(QStringLiteral("covered: %1 %2 (%3): %4 hides %5x%6 px of its text \"%7\"")
                                .arg(language, widget->objectName(), picture, sibling->objectName())
                                .arg(hidden.width())
                                .arg(hidden.height())
                                .arg(widget->property("text").toString().replace(QLatin1Char('\n'), QLatin1String("\\n"))),
                           widget, sibling->objectName());
            }
        }
    }

    void complain(const QString& picture, const QWidget* widget, const QSize& needed, const QSize& room)
    {
        const QString text = widget->property("text").toString();
        addProblem(QStringLiteral("does not fit: %1 %2 (%3): needs %4x%5, has %6x%7: \"%8\"")
                        .arg(language, widget->objectName(), picture)
                        .arg(needed.width())
                        .arg(needed.height())
                        .arg(room.width())
                        .arg(room.height())
                        .arg(QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"))),
                   widget, QStringLiteral("size"));
    }

    // The same widget with the same text on several pictures is listed once.
    void addProblem(const QString& line, const QWidget* widget, const QString& kind)
    {
        const QString key = language + QLatin1Char('|') + widget->objectName() + QLatin1Char('|') + kind +
                            QLatin1Char('|') + widget->property("text").toString();
        const auto seen = repeats.find(key);
        if (seen != repeats.end()) {
            ++seen.value().second;
            return;
        }
        repeats.insert(key, {problems.size(), 1});
        problems << line;
    }

    MainWindow* window = nullptr;
    QString outDir;
    bool screenGrabs = false;
    QString language;
    int number = 0;
    QString pendingDialog;
    bool dialogShown = false;
    int saved = 0;
    int failedSaves = 0;
    QStringList problems;
    QString windowLine;
    QHash<QString, QPair<int, int>> repeats; // line in problems, pictures
};

bool hasLanguageSlot(const MainWindow& window)
{
    return window.metaObject()->indexOfSlot("on_comboBox_select_language_activated(int)") >= 0;
}

// Chooses the language in the language box as a user would; true when the
// window's texts followed.
bool chooseLanguage(Tour& tour, int index)
{
    tour.setIndex("stackedWidget", 0);
    auto* box = tour.child<QComboBox>("comboBox_select_language");
    if (!box) {
        return false;
    }
    box->setCurrentIndex(index);
    emit box->activated(index);
    settle(60);
    const QLabel* probe = tour.child<QLabel>("label_11");
    return probe && containsHangul(probe->text()) == (index == 0);
}

// What the PC sees in a case, with the facts its words need.
DeviceSighting sightingOf(DeviceSighting::Case kase)
{
    DeviceSighting sighting;
    sighting.kase = kase;
    if (kase == DeviceSighting::Case::PortDenied) {
        sighting.event.group = QStringLiteral("dialout");
    }
    return sighting;
}

// The texts the catalog and a run would put on the pages.
void fillRunTimeTexts(Tour& tour, MainWindow& window)
{
    window.slot_on_local_json_loaded(); // device name, completion and reset texts
    if (auto* version = tour.child<QLabel>("label_firmware_version_firmware_info")) {
        version->setText(QStringLiteral("v1.0.0(2.35GB)"));
    }
    window.runPages().showDownloadProgress(qint64(1.1 * double(kGiB)), qint64(2.35 * double(kGiB)),
                                           FileDownloader::remainingTimeText(754));
    window.runPages().showPreparationProgress(45);
}

void tourPages(Tour& tour, MainWindow& window)
{
    tour.shootPage(QStringLiteral("select_language"));

    const char* const models[] = {"orvo4", "orvo2", "orvo2lite", "orvo", "pelta10", "quillbox"};
    tour.showMainPage(MainWindow::PageSelectDevice);
    for (int model = 0; model < 6; ++model) {
        tour.setIndex("stackedWidget_select_device", model);
        tour.shootPage(QStringLiteral("select_device_") + QLatin1String(models[model]));
    }
    tour.setIndex("stackedWidget_select_device", 0);

    tour.showMainPage(MainWindow::PageFirmwareInfo);
    tour.shootPage(QStringLiteral("firmware_info"));

    tour.showMainPage(MainWindow::PageDownloadFile);
    tour.setIndex("stackedWidget_download_2", 0);
    tour.shootPage(QStringLiteral("download"));
    tour.setIndex("stackedWidget_download_2", 1);
    tour.shootPage(QStringLiteral("unzip"));
    tour.setIndex("stackedWidget_download_2", 0);

    // A run's stages as the window shows them.
    RunPages& pages = window.runPages();
    tour.setIndex("stackedWidget", 1);
    pages.showStage(UpdateRun::Stage::WaitingForDevice); // the busy indicator turns beside the time left
    pages.showDeviceWait([] { return qint64(105000); }, false);
    tour.shootPage(QStringLiteral("connect_request"));
    // What the PC sees, each case with words beside the picture.
    for (const FailureCatalogue::SightingEntry& entry : FailureCatalogue::sightingTable()) {
        if (!*entry.seen) {
            continue;
        }
        tour.shootPage(QStringLiteral("connect_request_") +
                           QString::fromLatin1(entry.name).replace(QLatin1Char('-'), QLatin1Char('_')),
                       [&] { pages.showSighting(sightingOf(entry.kase)); });
    }
    pages.showSighting(DeviceSighting());
    // After a failure once the device had answered: it is to be plugged in again.
    pages.showDeviceWait([] { return qint64(120000); }, true);
    pages.showSighting(sightingOf(DeviceSighting::Case::NothingAppeared));
    tour.shootPage(QStringLiteral("connect_request_replug"));
    pages.showSighting(DeviceSighting());
    pages.showPortRetrying(2, 5);
    tour.shootPage(QStringLiteral("connect_request_retrying"));
    pages.showStage(
        UpdateRun::Stage::DeviceAnswered); // the download agent is connecting: a spinner, the button off
    tour.shootPage(QStringLiteral("connect_connected_busy"));
    pages.showStage(UpdateRun::Stage::DeviceReady);
    tour.shootPage(QStringLiteral("connect_connected"));
    tour.setIndex("stackedWidget_connect_device", 0);
    pages.showLooking(false);
    tour.shootPage(QStringLiteral("connect_request_again"));

    pages.showStage(UpdateRun::Stage::Writing);
    tour.shootPage(QStringLiteral("update_start"));
    pages.showWriteProgress(42, QStringLiteral("42%"));
    tour.shootPage(QStringLiteral("update"));

    tour.showMainPage(MainWindow::PageUpdateComplete);
    const char* const guides[] = {"complete", "complete_guide_2", "complete_guide_3"};
    for (int page = 0; page < 3; ++page) {
        tour.setIndex("stackedWidget_complete_2", page);
        tour.shootPage(QLatin1String(guides[page]));
    }
    tour.setIndex("stackedWidget_complete_2", 0);
}

RunFailure failureOf(FailureCatalogue::Code code, bool retryable = true)
{
    RunFailure failure;
    failure.code = code;
    failure.retryable = retryable;
    return failure;
}

void tourDialogs(Tour& tour, MainWindow& window)
{
    using Impact = UpdateRun::CloseImpact;
    const auto show = [&window](BaseDialog* dialog) { window.showDialogOverOverlay(dialog); };
    // The closing question says what closing does at each moment of a run.
    tour.showMainPage(MainWindow::PageUpdateStart);
    tour.shootDialog(QStringLiteral("close_while_updating"),
                     [&] { show(RunDialogs::closeQuestion(Impact::HalfWritten, false, {}, &window)); });
    tour.showMainPage(MainWindow::PageConnectDevice);
    tour.shootDialog(QStringLiteral("close_device_connected"),
                     [&] { show(RunDialogs::closeQuestion(Impact::DeviceWaiting, false, {}, &window)); });
    tour.shootDialog(QStringLiteral("close_title_bar"), [&] { window.close(); });
    tour.showMainPage(MainWindow::PageUpdateComplete);
    tour.shootDialog(QStringLiteral("close_button"), [&] { window.on_button_quit_program_clicked(); });

    tour.setIndex("stackedWidget", 0);
    tour.shootDialog(QStringLiteral("catalog_network_error"), [&] {
        window.slot_on_json_load_failed(windowText(
            "JSONHandler", "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."));
    });
    tour.shootDialog(QStringLiteral("newer_program"), [&] {
        auto* dialog = new BaseDialog(
            DialogSpec(
                1, windowText("MainWindow", "업데이트 알림"), QString(),
                windowText("MainWindow", "최신 버전이 있습니다.\n홈페이지에서 최신 버전을 다운받으세요.")),
            &window);
        dialog->setOkButtonText(windowText("MainWindow", "홈페이지로 이동"));
        show(dialog);
    });

    // Every failure the window shows, in the catalogue's words, with the facts its words need.
    tour.showMainPage(MainWindow::PageFirmwareInfo);
    using Code = FailureCatalogue::Code;
    for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
        if (!RunDialogs::shows(entry.code)) {
            continue;
        }
        RunFailure failure = failureOf(entry.code, entry.code != Code::LocalFirmwareMissing);
        switch (entry.code) {
        case Code::NoRoom:
            failure.volume = QStringLiteral("C:");
            failure.neededBytes = 10240 * qint64(1024 * 1024);
            break;
        case Code::Network:
            failure.technical = windowText(
                "FileDownloader", "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
            break;
        case Code::NoDevice:
            // What the PC saw, and the wait OK starts again.
            failure.sighting = sightingOf(DeviceSighting::Case::NothingAppeared);
            failure.waitMs = 120000;
            failure.engineCode = -1;
            failure.technical = QStringLiteral("scan timeout");
            break;
        case Code::DeviceLost:
            failure.engineCode = 3000;
            failure.technical = QStringLiteral("STATUS_ERR (0xC0010001): the device did not answer.");
            break;
        default:
            break;
        }
        tour.shootDialog(QStringLiteral("failure_") +
                             FailureCatalogue::name(entry.code).replace(QLatin1Char('-'), QLatin1Char('_')),
                         [&] {
                             show(RunDialogs::failure(
                                 failure, [](RunDialogs::Answer) {}, &window));
                         });
    }

    // The time-out with every case of what the PC saw that has words.
    for (const FailureCatalogue::SightingEntry& entry : FailureCatalogue::sightingTable()) {
        if (!*entry.seen || entry.kase == DeviceSighting::Case::NothingAppeared) {
            continue;
        }
        RunFailure timeout = failureOf(Code::NoDevice);
        timeout.sighting = sightingOf(entry.kase);
        timeout.waitMs = 120000;
        timeout.engineCode = -1;
        timeout.technical = QStringLiteral("scan timeout");
        tour.shootDialog(QStringLiteral("failure_no_device_") +
                             QString::fromLatin1(entry.name).replace(QLatin1Char('-'), QLatin1Char('_')),
                         [&] {
                             show(RunDialogs::failure(
                                 timeout, [](RunDialogs::Answer) {}, &window));
                         });
    }

    tour.showMainPage(MainWindow::PageConnectDevice);
    tour.shootDialog(QStringLiteral("reset_required"),
                     [&] { show(RunDialogs::layoutChange([](bool) {}, &window)); });
    tour.shootDialog(QStringLiteral("storage_warning"),
                     [&] { show(RunDialogs::storageWarning([](bool) {}, &window)); });
    tour.setIndex("stackedWidget_connect_device", 0);
    window.runPages().showReconnectHint();
    tour.shootPage(QStringLiteral("connect_request_reconnect"));

    tour.shootCloseLoadingDialog();
}

std::unique_ptr<MainWindow> buildWindow(Tour& tour)
{
    auto window = std::make_unique<MainWindow>();
    window->prepareTopLevel();
    window->move(0, 0);
    window->show();
    settle(200);
    tour.setWindow(window.get());
    return window;
}

// The scale must be known before the application exists: Qt reads the
// factors once, when the screens are made. 0 when the value is not allowed.
int scaleFromArguments(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        QByteArray value;
        if (argument == "--scale" && i + 1 < argc) {
            value = argv[i + 1];
        } else if (argument.startsWith("--scale=")) {
            value = argument.mid(8);
        } else {
            continue;
        }
        for (const int allowed : {100, 125, 150, 200}) {
            if (value == QByteArray::number(allowed)) {
                return allowed;
            }
        }
        return 0;
    }
    return 100;
}

} // namespace

int main(int argc, char* argv[])
{
    const int scalePercent = scaleFromArguments(argc, argv);
    if (scalePercent == 0) {
        std::fprintf(stderr, "pagetour: --scale takes 100, 125, 150 or 200\n");
        return 2;
    }
    // As the program starts: scaling on, the factor not rounded (1.5 stays 1.5).
    // A factor of 1 is no factor to Qt: at 100 % the screen's own density counts,
    // so the tour wants a 96 dpi screen (Xvfb -dpi 96; the offscreen one has 100).
    qputenv("QT_SCREEN_SCALE_FACTORS", QByteArray::number(scalePercent / 100.0));
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    // The window clears leftover working folders of the temporary folder and
    // makes its own there: give it a private one, away from other programs' folders.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "pagetour: no temporary folder\n");
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves pictures of every page and dialog of the main window."));
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Folder for the PNG files"));
    const QCommandLineOption englishWindow(
        QStringLiteral("english-window"),
        QStringLiteral("When the window cannot switch languages, take the English pictures from a window "
                       "built while the English translation is installed."));
    parser.addOption(englishWindow);
    const QCommandLineOption scale(QStringLiteral("scale"),
                                   QStringLiteral("Display scale in percent: 100, 125, 150 or 200."),
                                   QStringLiteral("percent"), QStringLiteral("100"));
    parser.addOption(scale);
    const QCommandLineOption strict(QStringLiteral("strict"),
                                    QStringLiteral("End with status 3 when the fit report lists a problem."));
    parser.addOption(strict);
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }
    const QString outDir = QDir(parser.positionalArguments().first()).absolutePath();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "pagetour: cannot make %s\n", qPrintable(outDir));
        return 1;
    }

    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    Tour tour(outDir, onScreen);
    BaseDialog::setShowHook([&tour](BaseDialog* dialog) { tour.onDialogShown(dialog); });

    std::unique_ptr<MainWindow> window = buildWindow(tour);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        std::printf("platform %s, %.0f logical dpi, scale %d %%\n",
                    qPrintable(QGuiApplication::platformName()), screen->logicalDotsPerInch(), scalePercent);
    }
    tour.checkWindowSize(*window, scalePercent);

    const struct
    {
        const char* code;
        int index;
    } languages[] = {{"ko", 0}, {"en", 1}};
    QTranslator english;
    for (const auto& choice : languages) {
        tour.startLanguage(QLatin1String(choice.code));
        bool followed = chooseLanguage(tour, choice.index);
        if (!followed && choice.index != 0) {
            const bool slot = hasLanguageSlot(*window);
            if (parser.isSet(englishWindow) && english.load(QStringLiteral(":/lang_en.qm"))) {
                tour.note(QStringLiteral("warning: the window did not switch to English (%1); the English pictures "
                                         "come from a window built with the English translation installed")
                              .arg(slot ? QStringLiteral("its language slot did not retranslate")
                                        : QStringLiteral("it has no language slot yet")));
                window.reset();
                QCoreApplication::installTranslator(&english);
                window = buildWindow(tour);
                if (auto* box = tour.child<QComboBox>("comboBox_select_language")) {
                    box->setCurrentIndex(choice.index); // shown as chosen; not activated
                }
            } else {
                tour.note(QStringLiteral("warning: the window did not switch to English (%1); the English pictures "
                                         "show the Korean texts")
                              .arg(slot ? QStringLiteral("its language slot did not retranslate")
                                        : QStringLiteral("it has no language slot yet")));
            }
        }
        fillRunTimeTexts(tour, *window);
        tourPages(tour, *window);
        tourDialogs(tour, *window);
    }

    BaseDialog::setShowHook({});
    window.reset();
    QCoreApplication::removeTranslator(&english);
    const int status = tour.report();
    return status == 0 && parser.isSet(strict) && tour.hasProblems() ? 3 : status;
}
