/*
 * Turns a failure or a question into words: each function fills a Message, or returns a string,
 * and leaves showing it and acting on the answer to the caller. Fields a function does not set
 * stay empty. The source texts double as translation keys, looked up either in this class's
 * context or in the window's, so editing a literal or moving it between the two loses its
 * translation until the catalogue follows.
 */
#include "FailureMessages.h"

namespace {

// Storage worn out: the engine's hook result for an exhausted life cycle.
constexpr int kStorageExhausted = 1004;

} // namespace

FailureMessages::Message FailureMessages::deviceFailure(int code, const QString& engineText)
{
    Message message;
    message.title = tr("기기 업데이트 오류");
    if (code == kStorageExhausted) {
        message.text = tr("기기의 저장 공간 수명이 다하여 업데이트할 수 없습니다.\n"
                          "고객센터에 문의해 주세요. 다른 기기를 연결하려면 확인을 눌러 주세요.");
    } else {
        message.text = tr("기기와의 연결이 끊어졌거나 기기가 응답하지 않습니다.\n"
                          "핀홀 버튼을 누른 채로 기기를 PC에 다시 연결한 후 확인을 눌러 주세요.");
    }
    const QString detail = engineText.trimmed();
    // The detail goes in last, so a "%1" inside the engine's text is not taken for a marker. Code
    // 7 with " no reply " gives "[7] no reply"; blank text gives "[7]".
    message.detail = detail.isEmpty() ? QStringLiteral("[%1]").arg(code) : QStringLiteral("[%1] %2").arg(code).arg(detail);
    return message;
}

FailureMessages::Message FailureMessages::preparationFailure(Preparation reason)
{
    Message message;
    message.title = tr("펌웨어 준비 오류");
    // There is no default case: each reason has its own text, and a new one without a case would
    // show a title over an empty text.
    switch (reason) {
    case Preparation::PackageMissing:
        message.text = tr("펌웨어 파일을 찾을 수 없습니다.\n재시도를 누르면 다시 준비합니다.");
        break;
    case Preparation::PackageDamaged:
        message.text = tr("펌웨어 파일이 손상되었습니다.\n재시도를 누르면 다시 준비합니다.");
        break;
    case Preparation::WriteFailed:
        message.text = tr("펌웨어를 디스크에 쓸 수 없습니다.\n디스크 공간과 권한을 확인한 후 재시도를 눌러 주세요.");
        break;
    case Preparation::DiskFull:
        message.text = tr("디스크 공간이 부족하여 펌웨어를 준비할 수 없습니다.\n디스크 공간을 확보한 후 재시도를 눌러 주세요.");
        break;
    }
    return message;
}

QString FailureMessages::modelName()
{
    // Not translated, so the name is the same in every language. connectionTimeout spells it
    // inside its own text and does not follow a change here.
    return QStringLiteral("Orvo4");
}

// These are the window's own questions; their translations are kept with the window's.
FailureMessages::Message FailureMessages::connectionTimeout()
{
    Message message;
    message.title = QCoreApplication::translate("MainWindow", "기기 연결 대기시간 초과");
    message.text = QCoreApplication::translate(
        "MainWindow", "기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 인식 가능합니다.");
    return message;
}

FailureMessages::Message FailureMessages::connectionLost()
{
    Message message;
    message.title = QCoreApplication::translate("MainWindow", "기기 연결 오류");
    message.text =
        QCoreApplication::translate("MainWindow", "기기 연결에 문제가 발생했습니다.\n업데이트할 기기를 다시 연결해 주세요.");
    return message;
}

FailureMessages::Message FailureMessages::layoutChange()
{
    Message message;
    message.title = QCoreApplication::translate("MainWindow", "초기화 필요 펌웨어");
    message.codeLine = QStringLiteral("ERROR CODE : 2001");
    // One arg call fills all three "%1" markers, because it replaces every occurrence of the
    // lowest-numbered one. It runs after the lookup, so translations must keep the marker.
    message.text = QCoreApplication::translate("MainWindow",
                                               "해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 시 %1 "
                                               "내 모든 데이터가 삭제됩니다.\n펌웨어 업데이트 전, %1의 데이터 백업을 "
                                               "권장합니다.")
                       .arg(modelName());
    message.yes = QCoreApplication::translate("MainWindow", "초기화 업데이트");
    message.no = QCoreApplication::translate("MainWindow", "처음으로");
    return message;
}

FailureMessages::Message FailureMessages::storageWarning()
{
    Message message;
    message.title = QCoreApplication::translate("MainWindow", "Warning");
    message.text = QCoreApplication::translate(
        "MainWindow", "Notice that  90% of life time for storage in your device has passed, please change to use new "
                      "device as soon as possible.\nDo you want to continue anyway?");
    message.yes = QCoreApplication::translate("MainWindow", "Continue");
    // In button text the "&" makes C the keyboard shortcut letter; it is also part of the
    // translation key.
    message.no = QCoreApplication::translate("MainWindow", "&Cancel");
    return message;
}

FailureMessages::Message FailureMessages::portRetriesExhausted()
{
    Message message;
    message.title = tr("기기 포트 오류");
    message.text = tr("기기의 USB 포트를 열 수 없습니다.\n"
                      "기기를 분리한 후 핀홀 버튼을 누른 채로 다시 연결하고 재시도를 눌러 주세요.");
    return message;
}

QString FailureMessages::portRetrying(int attempt, int limit)
{
    // Attempt 2 of 5 ends in "(2/5)"; the numbers are shown as given, without a range check.
    return tr("기기 연결을 다시 시도하는 중입니다... (%1/%2)").arg(attempt).arg(limit);
}
