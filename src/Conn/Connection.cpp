#include "Connection.h"

#include "Cmd/AppException.h"
#include "Cmd/CmdExecutor.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/DASLACmdHandler.h"
#include "Cmd/ICmdCallBack.h"
#include "Conn/ConnectionArgs.h"
#include "Utility/EnginePath.h"
#include "Utility/Logger.h"
#include "Utility/OptionIniFileMgr.h"
#include "Utility/PrintDriverVersion.h"
#include "XML/CmdGenerator/DAGetHWInfoCmdXML.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>

namespace {

// Registered during static initialisation, before a queued signal could need to carry the pointer
// type between threads.
const int kConnectionMetaType = qRegisterMetaType<std::shared_ptr<Connection>>("std::shared_ptr<Connection>");

// The engine takes null for an empty text.
const char* engineText(const QByteArray& text)
{
    // The pointer belongs to the array passed in, so that array has to outlive the engine call;
    // the callers keep theirs in named locals.
    return text.isEmpty() ? nullptr : text.constData();
}

// The engine's statuses for a scan that failed and one the stop query ended.
constexpr int kScanFailed = -1;
constexpr int kScanStopped = -2;
constexpr qint64 kRescanPauseMs = 200;
constexpr qint64 kStopPollMs = 50;

// A struct whose query was never filled in counts as "not stopped".
bool stopAsked(const StopCallbackStruct& stop)
{
    return stop.stop && stop.stop(stop.user_arg) != 0;
}

// Pauses before the next look for a pinned port, asking the stop query meanwhile;
// false when stopped or when no time is left.
bool waitBeforeRescan(const StopCallbackStruct& stop, qint64 leftMs)
{
    // With 1000 ms left the pause is 200 ms and the result is true. With 120 ms left the pause
    // shrinks to 120 ms, and since nothing remains after it the result is false. Zero or negative
    // time skips the loop and also gives false.
    QElapsedTimer clock;
    clock.start();
    const qint64 pause = std::min(kRescanPauseMs, leftMs);
    while (clock.elapsed() < pause) {
        // Asked between short sleeps, so a stop does not have to wait for the whole pause.
        if (stopAsked(stop)) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(std::min(kStopPollMs, pause - clock.elapsed() + 1)));
    }
    return !stopAsked(stop) && leftMs > pause;
}

// Copies the engine's text into a QString, so the result does not depend on the engine's buffer; a
// null message becomes an empty string.
QString lastEngineError(FLASHTOOL_SESSION session)
{
    const char* reason = flashtool_get_last_error_msg(session);
    return QString::fromUtf8(reason ? reason : "");
}

} // namespace

Connection::Connection(std::shared_ptr<ConnectionArgs> args, std::shared_ptr<ICmdCallBack> callBack,
                       std::shared_ptr<ICmdXMLGenerator> runtimeParameters)
    : args_(std::move(args)), callBack_(std::move(callBack)), runtimeParameters_(std::move(runtimeParameters))
{
    // Only silences the unused-variable warning; the registration has already happened.
    Q_UNUSED(kConnectionMetaType)
    std::memset(portName_, 0, sizeof portName_);
    session_ = flashtool_create_session();
    hardwareInfoCommand_ = std::make_shared<CmdWrapper>(std::make_shared<DAGetHWInfoCmdXML>());
}

Connection::~Connection()
{
    destroy_session();
}

void Connection::set_on_brom_connected(std::function<void()> handler)
{
    onBromConnected_ = std::move(handler);
}

QByteArray Connection::getPortName() const
{
    // Copies up to the terminating zero. The constructor zeroes the buffer, so before a scan this
    // is empty.
    return QByteArray(portName_);
}

// The exchange returns the old flag, so of two threads arriving together only one sees false and
// destroys the session. session_ keeps its value afterwards, so a non-null handle does not prove
// that the session is still alive.
void Connection::destroy_session()
{
    // Exactly once, whoever comes first.
    if (!sessionDestroyed_.exchange(true)) {
        flashtool_destroy_session(session_);
    }
}

void Connection::connect()
{
    // Each stage is stored before its step runs. When a step throws, stage_ therefore still names
    // it, which is what a reader of the failure relies on.
    stage_ = Stage::Scan;
    scan_com_port();
    LOG_AS(Logger::I, "Connection::connect", "scan device succeed, symbolic_link: %s", portName_);
    // Emptied before the device is contacted, so a failure from here on, or a run that ends at the
    // boot ROM, does not show an earlier device's text.
    hardwareInfo_.clear();
    stage_ = Stage::BootRom;
    conn_brom();
    // Compares the enum's number, so the order of the ConnStage values matters here.
    if (static_cast<int>(args_->getConnStage()) > 1) {
        stage_ = Stage::DownloadAgent;
        conn_da();
    }
    stage_ = Stage::Connected;
    if (OptionIniFileMgr::getInstance()->isPrintDriverVersion()) {
        QThreadPool::globalInstance()->start(new PrintDriverVersion);
    }
}

// Leaves a zero-terminated name in portName_ or throws. The timeout covers the whole search,
// including repeated scans for a pinned port, and not each scan on its own.
void Connection::scan_com_port()
{
    const char* const function = "Connection::scan_com_port";
    const QByteArray clue = args_->getComPortClue().toUtf8();
    LOG_AS(Logger::I, function, "scan device START, timeout set as %d ms.", args_->getTimeout());
    LOG_AS(Logger::I, function, "com port clue: %s.", clue.constData());

    if (args_->getComPortType() == ComPortType::Uart) {
        LOG_AS(Logger::I, function, "UART com port, skip scan port!");
        const int length = std::min<int>(clue.size(), FLASHTOOL_PORT_NAME_SIZE - 1);
        std::memcpy(portName_, clue.constData(), static_cast<size_t>(length));
        portName_[length] = '\0';
        return;
    }

    StopCallbackStruct stop{};
    callBack_->setupStopCallbackStruct(&stop);
    // An attempt pinned to a port (a bench of several devices) connects to that
    // port only: whatever else a scan offers is passed over until the time is up.
    const QByteArray pinned = args_->getComPortName().toUtf8();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The time left shrinks with every pass. If 120003 ms of 120000 have gone by, the
        // difference is -3, which the unsigned cast below would turn into a huge timeout; the
        // lower bound makes it 1 ms.
        const qint64 left = std::max<qint64>(1, args_->getTimeout() - clock.elapsed());
        const int status = flashtool_scan_device(engineText(clue), portName_, FLASHTOOL_PORT_NAME_SIZE,
                                                 static_cast<unsigned int>(left), &stop);
        // The engine's buffer is ours; make sure it ends, whatever the engine wrote.
        portName_[FLASHTOOL_PORT_NAME_SIZE - 1] = '\0';
        if (status < 0) {
            const QString reason = lastEngineError(session_);
            LOG_AS(Logger::E, function, "scan device com port failed, error code: %d, error msg: %s.", status,
                   reason.toUtf8().constData());
            THROW_APP_EXCEPTION_AS(status, reason, function);
        }
        // Without a pinned name the first port found is taken. Otherwise the match is exact:
        // pinned to COM7, a scan that offers COM12 goes round again.
        if (pinned.isEmpty() || pinned == portName_) {
            break;
        }
        LOG_AS(Logger::W, function, "scan device found port %s, not the pinned port %s: ignored.", portName_,
               pinned.constData());
        if (!waitBeforeRescan(stop, args_->getTimeout() - clock.elapsed())) {
            // The wait returns false both for a stop and for lack of time, so the stop query is
            // asked again to pick the code: -2 for a stop, -1 for a timeout.
            const bool stopped = stopAsked(stop);
            const QString reason =
                stopped ? QStringLiteral("scan stopped by the caller")
                        : QStringLiteral("scan device timed out after %1 ms: no device on port %2 (port %3 ignored)")
                              .arg(args_->getTimeout())
                              .arg(QString::fromUtf8(pinned), QString::fromUtf8(portName_));
            const int code = stopped ? kScanStopped : kScanFailed;
            // Cleared only after the message above has quoted the ignored port, so that
            // getPortName() does not report a port that was refused.
            std::memset(portName_, 0, sizeof portName_);
            LOG_AS(Logger::E, function, "scan device com port failed, error code: %d, error msg: %s.", code,
                   reason.toUtf8().constData());
            THROW_APP_EXCEPTION_AS(code, reason, function);
        }
    }
    // Reached only with an accepted port; ports passed over are not reported.
    if (const auto portStatus = callBack_->getComPortStatusCallback()) {
        portStatus(std::string(portName_));
    }
}

void Connection::conn_brom()
{
    const char* const function = "Connection::conn_brom";
    CmdCallbackStruct callbacks{};
    callBack_->setupConnBromCallbackStruct(&callbacks);
    const QByteArray options = args_->getConnectionOptions().toUtf8();
    const QByteArray authFile = EnginePath::native(args_->getAuthFile()).toUtf8();
    const QByteArray certFile = EnginePath::native(args_->getCertFile()).toUtf8();
    LOG_AS(Logger::I, function, "connect brom START, connection options: %s,\tauth file: %s,\tcert file: %s.",
           options.constData(), authFile.constData(), certFile.constData());

    const QByteArray port = QString::fromLatin1(portName_).toUtf8();
    const int status = flashtool_connect_device(session_, engineText(port), engineText(options),
                                                engineText(authFile), engineText(certFile), &callbacks);
    callBack_->engineCallReturned();
    if (status < 0) {
        const QString reason = lastEngineError(session_);
        LOG_AS(Logger::E, function, "connect brom failed, error code: %d, error msg: %s.", status,
               reason.toUtf8().constData());
        THROW_APP_EXCEPTION_AS(status, reason, function);
    }
    if (onBromConnected_) {
        onBromConnected_();
    }
    LOG_AS(Logger::I, function, "connect brom successed.");
}

void Connection::conn_da()
{
    const char* const function = "Connection::conn_da";
    CmdCallbackStruct callbacks{};
    callBack_->setupConnDACallbackStruct(&callbacks);

    const QByteArray runtimeDocument = runtimeParameters_ ? runtimeParameters_->toXMLString().toUtf8() : QByteArray();
    const QByteArray mode = args_->getDAMode().toUtf8();
    const QByteArray flashXml = args_->getFlashXmlArgument().toUtf8();
    LOG_AS(Logger::I, function, "enter DA mode START, flash DA mode: %s,\tflash XML: %s,\truntime parameter XML:\n%s",
           mode.constData(), flashXml.constData(), runtimeDocument.constData());

    const int status = flashtool_enter_mode(session_, engineText(mode), engineText(flashXml),
                                            engineText(runtimeDocument), &callbacks);
    callBack_->engineCallReturned();
    if (status < 0) {
        const QString reason = lastEngineError(session_);
        LOG_AS(Logger::E, function, "enter DA mode failed, error code: %d, error msg: %s.", status,
               reason.toUtf8().constData());
        THROW_APP_EXCEPTION_AS(status, reason, function);
    }
    LOG_AS(Logger::I, function, "enter DA mode successed.");

    stage_ = Stage::SecureLink;
    DASLACmdHandler(callBack_->secureLinkLibrary()).DASLAVerify(shared_from_this());

    stage_ = Stage::HardwareInfo;
    LOG_AS(Logger::D, function, "get DA HW info start");
    CmdExecutor::execute(shared_from_this(), hardwareInfoCommand_, &callbacks);
    callBack_->engineCallReturned();
    const auto command = std::static_pointer_cast<DAGetHWInfoCmdXML>(hardwareInfoCommand_->getCmdXMLGenerator());
    hardwareInfo_ = command->getResultText();

    if (const auto daConnected = callBack_->getDAConnectedCallback()) {
        daConnected(hardwareInfo_);
    }
}
