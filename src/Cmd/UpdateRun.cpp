#include "Cmd/UpdateRun.h"

#include "Utility/Logger.h"

#include <QTimer>

namespace {

const int kOutcomeMetaType = qRegisterMetaType<UpdateRun::Outcome>("UpdateRun::Outcome");

} // namespace

class UpdateRun::Private
{
public:
    Private(UpdateRun* run, const Settings& given) : q(run), settings(given) {}

    UpdateRun* q;
    Settings settings;
    Stage stage = Stage::Idle;
    Source source = Source::None;
    FormatMode formatMode = FormatMode::FullReset;
    bool resetAfterLayoutChange = false;
    bool legacyPackage = false;
    QString packagePath;
    bool packageInStore = false;
    QString flashXml;
    QString lifeCycle;
    QString hardwareInfo;
    qint64 bytesWritten = 0;
    qint64 bytesToWrite = 0;
    Outcome outcome;
    int downloadRetryMs = 1000;
    int portRetryMs = 300;
};

UpdateRun::UpdateRun(const Settings& settings, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(this, settings))
{
    Q_UNUSED(kOutcomeMetaType)
    d->formatMode = settings.formatMode;
    d->legacyPackage = settings.legacyPackage;
}

UpdateRun::~UpdateRun() = default;

void UpdateRun::start()
{
    LOGE("the update run is not built yet");
    d->outcome.failure.code = FailureCatalogue::Code::Unexpected;
    d->stage = Stage::Ended;
    QTimer::singleShot(0, this, [this] { emit ended(d->outcome); });
}

void UpdateRun::startWrite() {}

void UpdateRun::answer(Question, bool) {}

void UpdateRun::retry() {}

void UpdateRun::giveUp() {}

void UpdateRun::stop() {}

UpdateRun::Stage UpdateRun::stage() const
{
    return d->stage;
}

UpdateRun::CloseImpact UpdateRun::closeImpact() const
{
    switch (d->stage) {
    case Stage::Writing:
        return CloseImpact::HalfWritten;
    case Stage::DeviceAnswered:
    case Stage::DeviceReady:
        return CloseImpact::DeviceWaiting;
    default:
        return CloseImpact::Nothing;
    }
}

UpdateRun::Source UpdateRun::source() const
{
    return d->source;
}

FormatMode UpdateRun::formatMode() const
{
    return d->formatMode;
}

bool UpdateRun::resetAfterLayoutChange() const
{
    return d->resetAfterLayoutChange;
}

bool UpdateRun::legacyPackage() const
{
    return d->legacyPackage;
}

QString UpdateRun::packagePath() const
{
    return d->packagePath;
}

bool UpdateRun::packageInStore() const
{
    return d->packageInStore;
}

QString UpdateRun::flashXml() const
{
    return d->flashXml;
}

QString UpdateRun::lifeCycle() const
{
    return d->lifeCycle;
}

QString UpdateRun::hardwareInfo() const
{
    return d->hardwareInfo;
}

qint64 UpdateRun::bytesWritten() const
{
    return d->bytesWritten;
}

qint64 UpdateRun::bytesToWrite() const
{
    return d->bytesToWrite;
}

UpdateRun::Outcome UpdateRun::outcome() const
{
    return d->outcome;
}

void UpdateRun::setRetryDelays(int downloadMs, int portMs)
{
    d->downloadRetryMs = downloadMs;
    d->portRetryMs = portMs;
}
