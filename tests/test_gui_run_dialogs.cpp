// Every dialog the window shows of an update run, opened over the real window
// as the window opens it: each failure of the catalogue (one the person can try
// again and one that ended the run), the layout-change and storage questions
// and the closing question at each moment of a run. In English none of them
// carries a Korean word; in Korean each failure says the catalogue's words.
#include "BaseDialog.h"
#include "Cmd/FailureCatalogue.h"
#include "DialogAnswerer.h"
#include "MainWindow.h"
#include "RunDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

bool containsHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

// A failure with the facts its words take, as the run reports it.
RunFailure failureOf(FailureCatalogue::Code code, bool retryable)
{
    using Code = FailureCatalogue::Code;
    RunFailure failure;
    failure.code = code;
    failure.retryable = retryable;
    switch (code) {
    case Code::NoRoom:
        failure.volume = QStringLiteral("C:");
        failure.neededBytes = qint64(10240) * 1024 * 1024;
        break;
    case Code::Network:
        // The downloader's own words, in the window's language.
        failure.technical = QCoreApplication::translate(
            "FileDownloader", "서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
        break;
    case Code::PortNotReady:
        failure.engineCode = -5;
        failure.technical = QStringLiteral("Create COM File failed");
        failure.attempt = 5;
        failure.attempts = 5;
        break;
    case Code::StorageWornOut:
        failure.engineCode = 1004;
        failure.technical = QStringLiteral("storage exhausted");
        break;
    default:
        failure.engineCode = 3000;
        failure.technical = QStringLiteral("STATUS_ERR (0xC0010001): the device did not answer.");
        break;
    }
    return failure;
}

struct Opened
{
    Opened(QString what_, std::function<BaseDialog*(QWidget*)> open_)
        : what(std::move(what_)), open(std::move(open_))
    {
    }
    Opened(QString what_, std::function<BaseDialog*(QWidget*)> open_, const FailureWords& words_)
        : what(std::move(what_)), open(std::move(open_)), hasWords(true), words(words_)
    {
    }
    QString what;
    std::function<BaseDialog*(QWidget*)> open;
    // The catalogue's words it must show; none for the window's own questions.
    bool hasWords = false;
    FailureWords words;
};

std::vector<Opened> everyDialog()
{
    std::vector<Opened> dialogs;
    for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
        if (!RunDialogs::shows(entry.code)) {
            continue;
        }
        for (const bool retryable : {true, false}) {
            const RunFailure failure = failureOf(entry.code, retryable);
            dialogs.emplace_back(
                FailureCatalogue::name(entry.code) + (retryable ? " (retryable)" : " (ended)"),
                [failure](QWidget* parent) {
                    return RunDialogs::failure(
                        failure, [](RunDialogs::Answer) {}, parent);
                },
                failureWords(failure));
        }
    }
    RunFailure layout;
    layout.code = FailureCatalogue::Code::LayoutChange;
    dialogs.emplace_back(
        "layout change question",
        [](QWidget* parent) { return RunDialogs::layoutChange([](bool) {}, parent); }, failureWords(layout));
    dialogs.emplace_back("storage question",
                         [](QWidget* parent) { return RunDialogs::storageWarning([](bool) {}, parent); });
    using Impact = UpdateRun::CloseImpact;
    const struct
    {
        const char* what;
        Impact impact;
        bool fromEndPage;
    } closing[] = {{"closing question, nothing runs", Impact::Nothing, false},
                   {"closing question of the end page", Impact::Nothing, true},
                   {"closing question, a device waits", Impact::DeviceWaiting, false},
                   {"closing question, a write runs", Impact::HalfWritten, false}};
    for (const auto& question : closing) {
        const Impact impact = question.impact;
        const bool fromEndPage = question.fromEndPage;
        dialogs.emplace_back(QLatin1String(question.what), [impact, fromEndPage](QWidget* parent) {
            return RunDialogs::closeQuestion(impact, fromEndPage, {}, parent);
        });
    }
    return dialogs;
}

} // namespace

class RunDialogsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    void chooseLanguage(int index)
    {
        auto* box = window->findChild<QComboBox*>(QStringLiteral("comboBox_select_language"));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // Opens each dialog over the window and records what it showed.
    QList<ShownDialog> showEach(const std::vector<Opened>& dialogs)
    {
        DialogAnswerer answerer([](const ShownDialog& shown, int) {
            return QString::fromLatin1(shown.buttons.size() == 1 ? "button_ok_base_dialog"
                                                                 : "button_no_base_dialog");
        });
        for (const Opened& opened : dialogs) {
            const int before = answerer.dialogs.size();
            window->showDialogOverOverlay(opened.open(window.get()));
            if (!QTest::qWaitFor([&] { return answerer.dialogs.size() == before + 1; })) {
                qWarning("%s was not shown", qPrintable(opened.what));
                return {};
            }
        }
        return answerer.dialogs;
    }

private slots:
    void init()
    {
        window = std::make_unique<MainWindow>();
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        chooseLanguage(0);
        window.reset();
    }

    void everyDialogInEnglishHasNoKoreanWord()
    {
        chooseLanguage(1);
        const std::vector<Opened> dialogs = everyDialog();
        const QList<ShownDialog> shown = showEach(dialogs);
        QCOMPARE(shown.size(), int(dialogs.size()));
        for (int i = 0; i < shown.size(); ++i) {
            const ShownDialog& dialog = shown[i];
            QStringList texts{dialog.title, dialog.blueText, dialog.text, dialog.detail};
            texts << dialog.buttons;
            for (const QString& text : qAsConst(texts)) {
                QVERIFY2(!containsHangul(text), qPrintable(dialogs[std::size_t(i)].what + ": " + text));
            }
            QVERIFY2(!dialog.title.isEmpty() && !dialog.text.isEmpty(),
                     qPrintable(dialogs[std::size_t(i)].what));
        }
    }

    void everyFailureInKoreanSaysTheCataloguesWords()
    {
        const std::vector<Opened> dialogs = everyDialog();
        const QList<ShownDialog> shown = showEach(dialogs);
        QCOMPARE(shown.size(), int(dialogs.size()));
        for (int i = 0; i < shown.size(); ++i) {
            const Opened& opened = dialogs[std::size_t(i)];
            const ShownDialog& dialog = shown[i];
            QVERIFY2(containsHangul(dialog.title), qPrintable(opened.what + ": " + dialog.title));
            if (!opened.hasWords) {
                continue;
            }
            QCOMPARE(dialog.title, opened.words.title);
            QCOMPARE(dialog.blueText, opened.words.blue);
            QCOMPARE(dialog.text, opened.words.dialogText());
            QCOMPARE(dialog.detail, opened.words.detail);
        }
    }

    // The room dialog's amount is never "0.0": a need under a tenth of a GiB reads 0.1.
    void theRoomDialogNeverAsksForNothing()
    {
        chooseLanguage(1);
        RunFailure room = failureOf(FailureCatalogue::Code::NoRoom, true);
        room.neededBytes = 1;
        const QList<ShownDialog> shown = showEach({{"no room", [room](QWidget* parent) {
                                                        return RunDialogs::failure(
                                                            room, [](RunDialogs::Answer) {}, parent);
                                                    }}});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].blueText, QStringLiteral("0.1GB of free disk space needed on (C:)."));
        QCOMPARE(shown[0].buttons, QStringList{QStringLiteral("OK")});
    }
};

QTEST_MAIN(RunDialogsTest)
#include "test_gui_run_dialogs.moc"
