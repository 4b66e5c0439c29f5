#include "Cmd/FailureCatalogue.h"

namespace {

using Code = FailureCatalogue::Code;

const int kRunFailureMetaType = qRegisterMetaType<RunFailure>("RunFailure");
const int kSightingMetaType = qRegisterMetaType<DeviceSighting>("DeviceSighting");
const int kUsbEventMetaType = qRegisterMetaType<UsbEvent>("UsbEvent");

constexpr qint64 kGiB = qint64(1024) * 1024 * 1024;

// The words of every entry are translation sources of the context "FailureCatalogue";
// where a dialog said them before, cause + "\n" + next step is that dialog's text.
const std::vector<FailureCatalogue::Entry> kTable = {
    {Code::None, "none", 0, "", "", ""},
    {Code::Stopped, "stopped", 130, QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트 중지"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트가 중지되었습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기를 업데이트하려면 업데이트를 다시 시작해 주세요.")},
    {Code::CatalogUnreadable, "catalog-unreadable", 3, QT_TRANSLATE_NOOP("FailureCatalogue", "네트워크 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "서버에 연결할 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "네트워크 연결을 확인하신 후 다시 시도하세요.")},
    {Code::NewerProgram, "newer-program", 3, QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트 알림"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "최신 버전이 있습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "홈페이지에서 최신 버전을 다운받으세요.")},
    {Code::LocalFirmwareMissing, "local-firmware-missing", 5,
     QT_TRANSLATE_NOOP("FailureCatalogue", "로컬 펌웨어 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "로컬 펌웨어가 존재하지 않습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "로컬 펌웨어를 복사하고 프로그램을 재실행하세요.")},
    {Code::NoRoom, "no-room", 4, QT_TRANSLATE_NOOP("FailureCatalogue", "로컬 디스크 공간 부족"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "디스크 공간을 확보한 후 다시 시도하세요.")},
    {Code::Network, "network", 4, QT_TRANSLATE_NOOP("FailureCatalogue", "네트워크 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일을 다운로드하지 못했습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "네트워크 연결을 확인하신 후 다시 시도하세요.")},
    {Code::PackageChecksum, "package-checksum", 4, QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일이 올바르지 않습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "다시 다운로드 받으세요.")},
    {Code::PackageMissing, "package-missing", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 준비 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일을 찾을 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일이 제자리에 있는지 확인한 후 다시 시도해 주세요.")},
    {Code::PackageDamaged, "package-damaged", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 준비 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 파일이 손상되었습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "다시 시도해 주세요. 계속되면 펌웨어 파일을 새로 받아 주세요.")},
    {Code::WriteFailed, "write-failed", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "디스크 쓰기 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어를 디스크에 쓸 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "디스크가 읽기 전용이 아닌지, 쓰기 권한이 있는지 확인한 후 다시 시도해 주세요.")},
    {Code::ContainerMissing, "container-missing", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "dat 파일 없음"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "dat 파일을 찾을 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "프로그램과 같은 경로에 dat 파일을 추가하고 다시 실행해 주세요.")},
    {Code::LoadUnreadable, "load-unreadable", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 읽기 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어의 구성 파일을 읽을 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "다시 시도해 주세요. 계속되면 펌웨어 파일을 새로 받아 주세요.")},
    {Code::SharedLoad, "shared-load", 5, QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 준비 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "여러 기기가 함께 쓰는 펌웨어를 이 기기에 맞게 바꿀 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "다른 기기의 업데이트가 끝난 후 이 기기를 다시 업데이트해 주세요.")},
    {Code::NoDevice, "no-device", 6, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 연결 대기시간 초과"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기 연결 대기시간이 초과되었습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 인식 가능합니다.")},
    {Code::PortNotReady, "port-not-ready", 7, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 포트 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기의 USB 포트를 열 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "기기를 분리한 후 핀홀 버튼을 누른 채로 다시 연결하고 다시 시도해 주세요.")},
    {Code::SecureLinkRefused, "secure-link-refused", 7,
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기 인증 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기가 보안 연결을 거부했습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "핀홀 버튼을 누른 채로 기기를 다시 연결해 주세요. 계속되면 "
                                           "고객센터에 문의해 주세요.")},
    {Code::StorageWornOut, "storage-worn-out", 7, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 업데이트 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기의 저장 공간 수명이 다하여 업데이트할 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "고객센터에 문의해 주세요.")},
    {Code::StorageWarningDeclined, "storage-warning-declined", 8,
     QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트 취소"),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "기기의 저장 공간 수명이 90% 이상 지나 업데이트를 진행하지 않았습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "그래도 업데이트하려면 다시 시도하여 계속을 선택해 주세요.")},
    {Code::LayoutChange, "layout-change", 8, QT_TRANSLATE_NOOP("FailureCatalogue", "초기화 필요 펌웨어"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n"
                                           "업데이트 시 %1 내 모든 데이터가 삭제됩니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "펌웨어 업데이트 전, %1의 데이터 백업을 권장합니다.")},
    {Code::Stalled, "stalled", 7, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 연결 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기 연결에 문제가 발생했습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "업데이트할 기기를 다시 연결해 주세요.")},
    {Code::DeviceLost, "device-lost", 7, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 업데이트 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기와의 연결이 끊어졌거나 기기가 응답하지 않습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "핀홀 버튼을 누른 채로 기기를 PC에 다시 연결한 후 다시 시도해 주세요.")},
    {Code::EngineHung, "engine-hung", 7, QT_TRANSLATE_NOOP("FailureCatalogue", "기기 업데이트 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "플래시 엔진이 응답하지 않습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "프로그램을 종료하고 기기를 다시 연결한 후 프로그램을 다시 실행해 주세요.")},
    {Code::Unexpected, "unexpected", 1, QT_TRANSLATE_NOOP("FailureCatalogue", "프로그램 오류"),
     QT_TRANSLATE_NOOP("FailureCatalogue", "예상하지 못한 오류가 발생했습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "다시 시도해 주세요. 계속되면 고객센터에 문의해 주세요.")},
};

QString translated(const char* source)
{
    return *source ? QCoreApplication::translate("FailureCatalogue", source) : QString();
}

using Case = DeviceSighting::Case;

// What the PC sees while the device is waited for, in Case order.
const std::vector<FailureCatalogue::SightingEntry> kSightings = {
    {Case::Waiting, "waiting", "", ""},
    {Case::Unwatched, "usb-unwatched", "", ""},
    {Case::NothingAppeared, "usb-nothing", QT_TRANSLATE_NOOP("FailureCatalogue", "PC에 USB 기기가 나타나지 않았습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "충전 전용이 아닌 데이터 케이블로 허브 없이 PC의 USB 포트에 직접 연결하고, 다른 USB 포트도 "
                       "시도해 보세요. 연결할 때 핀홀 버튼을 누르고 있어야 합니다.")},
    {Case::NoPort, "usb-no-port",
     QT_TRANSLATE_NOOP("FailureCatalogue", "USB 기기가 연결되었지만 업데이트 모드가 아닙니다. 기기가 보통 모드로 켜졌습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "기기를 분리하고, 핀홀 버튼을 누른 채로 다시 연결한 뒤 몇 초 동안 버튼을 계속 누르고 있어 주세요.")},
    {Case::DriverMissing, "usb-no-driver",
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기가 업데이트 모드로 연결되었지만 USB 드라이버가 설치되어 있지 않습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "기기의 USB 드라이버를 설치한 후, 기기를 분리하고 핀홀 버튼을 누른 채로 다시 연결해 주세요.")},
    {Case::PortWent, "usb-port-went",
     QT_TRANSLATE_NOOP("FailureCatalogue",
                       "기기의 포트가 나타났다가 곧 사라졌습니다. 연결되기 전에 기기가 업데이트 모드를 벗어났습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기를 분리하고, 핀홀 버튼을 누른 채로 다시 연결한 뒤 화면이 바뀔 때까지 "
                                           "버튼을 누르고 있어 주세요.")},
    {Case::PortDenied, "usb-port-denied",
     QT_TRANSLATE_NOOP("FailureCatalogue", "기기의 포트가 있지만 이 계정으로는 열 수 없습니다."),
     QT_TRANSLATE_NOOP("FailureCatalogue", "계정을 %1 그룹에 추가하거나, 이 컴퓨터 앞의 사람이 포트를 열 수 있게 하는 "
                                           "프로그램의 패키지를 설치한 후, 로그아웃했다가 다시 로그인하고 기기를 다시 "
                                           "연결해 주세요.")},
    {Case::PortFound, "usb-port-found", QT_TRANSLATE_NOOP("FailureCatalogue", "기기의 포트를 찾았습니다. 연결하는 중입니다..."),
     ""},
};

} // namespace

const std::vector<FailureCatalogue::SightingEntry>& FailureCatalogue::sightingTable()
{
    return kSightings;
}

const FailureCatalogue::SightingEntry& FailureCatalogue::sightingEntry(DeviceSighting::Case kase)
{
    const auto index = static_cast<std::size_t>(kase);
    return index < kSightings.size() ? kSightings[index] : kSightings.front();
}

QString FailureCatalogue::timeLeftText(qint64 remainingMs)
{
    // Rounded up: "0:00" only once the wait is over.
    const qint64 seconds = (qMax<qint64>(remainingMs, 0) + 999) / 1000;
    const QString left = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return tr("기기를 기다리는 중: %1 남음").arg(left);
}

QString FailureCatalogue::waitAgainText(qint64 waitMs)
{
    const qint64 seconds = (qMax<qint64>(waitMs, 0) + 999) / 1000;
    if (seconds >= 60 && seconds % 60 == 0) {
        return tr("확인을 누르면 기기를 %n분 동안 다시 기다립니다.", nullptr, int(seconds / 60));
    }
    return tr("확인을 누르면 기기를 %n초 동안 다시 기다립니다.", nullptr, int(seconds));
}

QString FailureCatalogue::replugText()
{
    return tr("기기를 PC에서 분리한 후, 핀홀 버튼을 누른 채로 다시 연결해 주세요.");
}

SightingWords sightingWords(const DeviceSighting& sighting)
{
    const FailureCatalogue::SightingEntry& entry = FailureCatalogue::sightingEntry(sighting.kase);
    SightingWords words;
    words.code = QString::fromLatin1(entry.name);
    words.seen = translated(entry.seen);
    words.nextStep = translated(entry.nextStep);
    if (sighting.kase == DeviceSighting::Case::PortDenied) {
        words.nextStep = words.nextStep.arg(sighting.event.group.isEmpty() ? QStringLiteral("dialout")
                                                                            : sighting.event.group);
    }
    words.detail = sighting.technical;
    return words;
}

const std::vector<FailureCatalogue::Entry>& FailureCatalogue::table()
{
    Q_UNUSED(kRunFailureMetaType)
    Q_UNUSED(kSightingMetaType)
    Q_UNUSED(kUsbEventMetaType)
    return kTable;
}

const FailureCatalogue::Entry& FailureCatalogue::entry(Code code)
{
    const auto index = static_cast<std::size_t>(code);
    return index < kTable.size() ? kTable[index] : kTable.back();
}

QString FailureCatalogue::name(Code code)
{
    return QString::fromLatin1(entry(code).name);
}

FailureCatalogue::Code FailureCatalogue::fromName(const QString& name)
{
    for (const Entry& candidate : kTable) {
        if (name == QLatin1String(candidate.name)) {
            return candidate.code;
        }
    }
    return Code::None;
}

int FailureCatalogue::exitCode(Code code)
{
    return entry(code).exitCode;
}

QString FailureCatalogue::modelName()
{
    return QStringLiteral("Orvo4");
}

QString FailureWords::text() const
{
    if (cause.isEmpty() || nextStep.isEmpty()) {
        return cause + nextStep;
    }
    return cause + QLatin1Char('\n') + nextStep;
}

QString FailureWords::dialogText() const
{
    // Where the blue line already says the cause, the black text is the next step.
    return !blue.isEmpty() && blue == cause ? nextStep : text();
}

QString roomAmountText(qint64 bytes)
{
    // Tenths of a GiB, rounded up, so a need never reads as none.
    const qint64 rest = qMax<qint64>(bytes, 0) % kGiB;
    const qint64 tenths = qMax<qint64>(1, qMax<qint64>(bytes, 0) / kGiB * 10 + (rest * 10 + kGiB - 1) / kGiB);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

FailureWords failureWords(const RunFailure& failure)
{
    using Code = FailureCatalogue::Code;
    const FailureCatalogue::Entry& entry = FailureCatalogue::entry(failure.code);
    FailureWords words;
    words.code = FailureCatalogue::name(failure.code);
    words.title = translated(entry.title);
    words.cause = translated(entry.cause);
    words.nextStep = translated(entry.nextStep);
    switch (failure.code) {
    case Code::NoRoom:
        words.cause = words.cause.arg(failure.volume, roomAmountText(failure.neededBytes));
        words.blue = words.cause;
        break;
    case Code::LocalFirmwareMissing:
        words.blue = words.cause;
        break;
    case Code::LayoutChange:
        words.blue = QStringLiteral("ERROR CODE : 2001");
        words.cause = words.cause.arg(FailureCatalogue::modelName());
        words.nextStep = words.nextStep.arg(FailureCatalogue::modelName());
        break;
    default:
        break;
    }
    const QString technical = failure.technical.trimmed();
    switch (failure.code) {
    case Code::None:
    case Code::Stopped:
    case Code::NoRoom:
    case Code::LocalFirmwareMissing:
    case Code::LayoutChange:
    case Code::StorageWarningDeclined:
        break;
    case Code::Network:
    case Code::CatalogUnreadable:
        // The downloader's or the catalog's own words, translated where they have a translation.
        words.detail = technical;
        break;
    default:
        if (failure.engineCode != 0) {
            words.detail = technical.isEmpty()
                               ? QStringLiteral("[%1]").arg(failure.engineCode)
                               : QStringLiteral("[%1] %2").arg(failure.engineCode).arg(technical);
        }
        break;
    }
    return words;
}
