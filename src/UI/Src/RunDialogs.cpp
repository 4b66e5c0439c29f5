#include "RunDialogs.h"

#include "BaseDialog.h"

#include <QCoreApplication>

namespace {

using Code = FailureCatalogue::Code;
using RunDialogs::Answer;

// The buttons a failure's dialog offers.
enum class Buttons
{
    OkRetries,      // OK tries again
    OkGivesUp,      // OK ends the run
    RetryOrCancel,  // "Retry" or "Cancel"
    OkOrToTheStart, // OK waits again; "To the main" leaves the wait
};

Buttons buttonsFor(const RunFailure& failure)
{
    if (!failure.retryable) {
        return Buttons::OkGivesUp;
    }
    switch (failure.code) {
    case Code::NoDevice:
        return Buttons::OkOrToTheStart;
    case Code::PortNotReady:
    case Code::Network:
    case Code::PackageChecksum:
    case Code::PackageMissing:
    case Code::PackageDamaged:
    case Code::WriteFailed:
    case Code::LoadUnreadable:
    case Code::SharedLoad:
    case Code::CatalogUnreadable:
        return Buttons::RetryOrCancel;
    case Code::NoRoom:               // the person frees room first, then starts again
    case Code::LocalFirmwareMissing: // the person copies it and starts the program again
    case Code::ContainerMissing:
    case Code::NewerProgram:
    case Code::EngineHung: // the words ask to start the program again
        return Buttons::OkGivesUp;
    default:
        return Buttons::OkRetries;
    }
}

// Under the catalogue's words of a time-out whose OK waits again: what the PC saw
// while it waited, and how long OK waits.
QString noteText(const RunFailure& failure, Buttons buttons)
{
    if (failure.code != Code::NoDevice || buttons != Buttons::OkOrToTheStart) {
        return QString();
    }
    QStringList paragraphs;
    const SightingWords seen = sightingWords(failure.sighting);
    if (!seen.seen.isEmpty()) {
        paragraphs << (seen.nextStep.isEmpty() ? seen.seen : seen.seen + QLatin1Char('\n') + seen.nextStep);
    }
    if (failure.waitMs > 0) {
        paragraphs << FailureCatalogue::waitAgainText(failure.waitMs);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

bool RunDialogs::shows(FailureCatalogue::Code code)
{
    return code != Code::None && code != Code::Stopped;
}

BaseDialog* RunDialogs::failure(const RunFailure& failure, std::function<void(Answer)> answered,
                                QWidget* parent)
{
    const FailureWords words = failureWords(failure);
    const auto answer = [answered](Answer chosen) { return [answered, chosen] { answered(chosen); }; };
    const Buttons buttons = buttonsFor(failure);
    DialogSpec content(1, words.title, words.blue, words.dialogText());
    switch (buttons) {
    case Buttons::OkRetries:
        content.okAction = answer(Answer::Retry);
        break;
    case Buttons::OkGivesUp:
        content.okAction = answer(Answer::GiveUp);
        break;
    case Buttons::RetryOrCancel:
        content = DialogSpec(0, words.title, words.blue, words.dialogText(),
                          QCoreApplication::translate("MainWindow", "재시도"),
                          QCoreApplication::translate("MainWindow", "취소"), answer(Answer::Retry),
                          answer(Answer::GiveUp), {});
        break;
    case Buttons::OkOrToTheStart:
        content = DialogSpec(0, words.title, words.blue, words.dialogText(),
                          QCoreApplication::translate("BaseDialog", "확인"),
                          QCoreApplication::translate("MainWindow", "처음으로"), answer(Answer::Retry),
                          answer(Answer::GiveUpToStart), {});
        break;
    }
    auto* dialog = new BaseDialog(content, parent);
    dialog->setNoteText(noteText(failure, buttons));
    dialog->setDetailText(words.detail);
    return dialog;
}

BaseDialog* RunDialogs::layoutChange(std::function<void(bool)> answered, QWidget* parent)
{
    RunFailure question;
    question.code = Code::LayoutChange;
    const FailureWords words = failureWords(question);
    // "Yes" erases the whole device: Enter goes back to the start instead.
    return new BaseDialog(DialogSpec(
                              0, words.title, words.blue, words.dialogText(),
                              QCoreApplication::translate("MainWindow", "초기화 업데이트"),
                              QCoreApplication::translate("MainWindow", "처음으로"),
                              [answered] { answered(true); }, [answered] { answered(false); }, {})
                              .noByDefault(),
                          parent);
}

BaseDialog* RunDialogs::storageWarning(std::function<void(bool)> answered, QWidget* parent)
{
    // Enter cancels: going on writes to a storage near the end of its life.
    return new BaseDialog(
        DialogSpec(
            0, QCoreApplication::translate("MainWindow", "저장 공간 경고"), QString(),
            QCoreApplication::translate("MainWindow", "기기 저장 공간 수명의 90%가 지났습니다.\n"
                                                      "가능한 한 빨리 새 기기로 바꿔 사용해 주세요.\n"
                                                      "그래도 업데이트를 계속하시겠습니까?"),
            QCoreApplication::translate("MainWindow", "계속"),
            QCoreApplication::translate("MainWindow", "취소"), [answered] { answered(true); },
            [answered] { answered(false); }, {})
            .noByDefault(),
        parent);
}

BaseDialog* RunDialogs::closeQuestion(UpdateRun::CloseImpact impact, bool fromEndPage,
                                      std::function<void()> yes, QWidget* parent)
{
    using Impact = UpdateRun::CloseImpact;
    QString words;
    switch (impact) {
    case Impact::Nothing:
        words = fromEndPage ? QCoreApplication::translate("MainWindow", "지금 프로그램을 종료 하시겠습니까?")
                            : QCoreApplication::translate("MainWindow", "지금 프로그램을 종료하시겠습니까?");
        break;
    case Impact::DeviceWaiting:
        words = QCoreApplication::translate(
            "MainWindow", "기기가 연결되어 있습니다.\n지금 종료하면 기기와의 연결이 끊어집니다.\n"
                          "기기에는 아직 아무것도 기록되지 않았습니다.\n프로그램을 종료하시겠습니까?");
        break;
    case Impact::HalfWritten:
        words = QCoreApplication::translate(
            "MainWindow", "기기 업데이트 중입니다.\n지금 종료하면 기기가 일부만 기록된 채로 남아\n다시 "
                          "업데이트해야 합니다.\n종료는 기기의 작업이 멈출 때까지 걸립니다.\n"
                          "프로그램을 종료하시겠습니까?");
        break;
    }
    DialogSpec question(0, QCoreApplication::translate("MainWindow", "프로그램 종료"), QString(), words,
                        std::move(yes));
    if (impact != Impact::Nothing) {
        // "Yes" would stop a write or drop a connected device: Enter must not.
        question.noByDefault();
    }
    return new BaseDialog(question, parent);
}
