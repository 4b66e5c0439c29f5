#include "DASLACmdHandler.h"

#include "Cmd/AppException.h"
#include "Cmd/CmdExecutor.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/SecureLinkLibrary.h"
#include "Utility/Logger.h"
#include "XML/CmdGenerator/GetSysPropertyCmdXML.h"
#include "XML/CmdGenerator/SecGetDevFWInfoCmdXML.h"
#include "XML/CmdGenerator/SecSetFlashPolicyCmdXML.h"
#include "XML/Parser/SecDevFWInfoParser.h"
#include "XML/Parser/SysPropsParser.h"

#include <QByteArray>

namespace {

const char* const kCheckFunction = "DASLACmdHandler::checkDASLAEnabled";
const char* const kVerifyFunction = "DASLACmdHandler::DASLAVerify";
constexpr int kCancelled = -3;

// Copies the decoded hex text into its field: shorter leaves zeros, longer is cut.
void putField(QByteArray& input, int offset, int size, const QString& hexText)
{
    // The text "0A0B" for a 16-byte field at offset 16 sets bytes 16 and 17 and leaves 18 to 31
    // zero. Replacing exactly as many bytes as are written keeps the total length fixed.
    const QByteArray value = QByteArray::fromHex(hexText.toLatin1()).left(size);
    input.replace(offset, value.size(), value);
}

// Form 1 gives 32 bytes and form 2 gives 48, each ending in the 16-byte getRnd() field; other
// values, 0 included, give that field alone.
QByteArray challengeInput(int form, const SecDevFWInfoParser& info)
{
    QByteArray input;
    switch (form) {
    case 1:
        input = QByteArray(32, '\0');
        putField(input, 0, 16, info.getHrid());
        putField(input, 16, 16, info.getRnd());
        break;
    case 2:
        input = QByteArray(48, '\0');
        putField(input, 0, 32, info.getSocId());
        putField(input, 32, 16, info.getRnd());
        break;
    default:
        input = QByteArray(16, '\0');
        putField(input, 0, 16, info.getRnd());
        break;
    }
    return input;
}

} // namespace

bool DASLACmdHandler::checkDASLAEnabled(std::shared_ptr<Connection> conn)
{
    auto query = std::make_shared<GetSysPropertyCmdXML>();
    query->setKey(QStringLiteral("DA.SLA"));
    auto wrapper = std::make_shared<CmdWrapper>(query);
    CmdExecutor::execute(conn, wrapper, nullptr);

    // The reply is read back from the same generator object that was executed, so it can be parsed
    // only after the command has returned.
    SysPropsParser parser;
    if (!parser.parseXMLString(query->getResultText())) {
        LOG_AS(Logger::E, kCheckFunction, "ERROR: parse device sys properties error, error msg: %s",
               parser.getErrorMsg().toUtf8().constData());
        THROW_APP_EXCEPTION_AS(-1, parser.getErrorMsg(), kCheckFunction);
    }
    const bool enabled = parser.isDASLAEnabled();
    LOG_AS(Logger::I, kCheckFunction, "DA SLA enabled status: %s.", enabled ? "Enabled" : "Disabled");
    return enabled;
}

void DASLACmdHandler::DASLAVerify(std::shared_ptr<Connection> conn)
{
    // Covers the whole step, the property query included. Code -3 from one of its commands returns
    // normally, so the caller cannot tell it from a completed step; other exceptions pass on with
    // their original type.
    try {
        verify(conn);
    } catch (const BaseException& exception) {
        if (exception.getErrorCode() != kCancelled) {
            throw;
        }
    }
}

void DASLACmdHandler::verify(const std::shared_ptr<Connection>& conn)
{
    if (!checkDASLAEnabled(conn)) {
        LOG_AS(Logger::W, kVerifyFunction, "Warning: DA SLA Disabled, skip it!");
        return;
    }

    auto fwInfo = std::make_shared<SecGetDevFWInfoCmdXML>();
    fwInfo->setTargetFileType(FileType::MEMORY_FILE);
    CmdExecutor::execute(conn, std::make_shared<CmdWrapper>(fwInfo), nullptr);
    SecDevFWInfoParser parser;
    if (!parser.parseXMLString(fwInfo->getResultText())) {
        LOG_AS(Logger::E, kVerifyFunction, "ERROR: parse sla dev fw info error, error msg: %s",
               parser.getErrorMsg().toUtf8().constData());
        THROW_APP_EXCEPTION_AS(-1, parser.getErrorMsg(), kVerifyFunction);
    }

    const SecureLinkLibrary::Functions library = library_.functions();
    int form = 0;
    if (const auto featureConfig = library.featureConfig) {
        form = featureConfig() & 0xff;
    } else {
        LOG_AS(Logger::E, kVerifyFunction, "NO SLA API SLA_Feature_Config.");
    }

    const QByteArray input = challengeInput(form, parser);
    const auto challenge = library.daChallenge;
    if (!challenge) {
        LOG_AS(Logger::E, kVerifyFunction, "NO SLA API DA_SLA_Challenge.");
        THROW_APP_EXCEPTION_AS(-1, QStringLiteral("NO SLA API DA_SLA_Challenge."), kVerifyFunction);
    }

    // From the challenge to its end no other device's exchange runs: the end
    // releases every answer the library holds.
    const SecureLinkLibrary::ExchangeHold exchange;
    unsigned char* answer = nullptr;
    unsigned int answerLength = 0;
    const int status = challenge(nullptr, reinterpret_cast<const unsigned char*>(input.constData()),
                                 static_cast<unsigned int>(input.size()), &answer, &answerLength);
    // The placeholder lives until the flash-policy command below has run.
    static const char kPlaceholder[] = "SLA";
    const void* policyData = answer;
    quint64 policyLength = answerLength;
    if (status != 0) {
        LOG_AS(Logger::W, kVerifyFunction, "Warning: call SLA_Challenge function failed, error code is %d.", status);
        policyData = kPlaceholder;
        policyLength = sizeof kPlaceholder;
    }

    auto policy = std::make_shared<SecSetFlashPolicyCmdXML>();
    policy->setSourceFileType(FileType::MEMORY_FILE);
    policy->setSourceMemory(policyData, policyLength);
    const auto challengeEnd = library.daChallengeEnd;
    try {
        CmdExecutor::execute(conn, std::make_shared<CmdWrapper>(policy), nullptr);
    } catch (...) {
        // A refused policy still hands the answer back, or the library keeps it for good.
        if (challengeEnd) {
            challengeEnd(nullptr, nullptr);
        }
        throw;
    }
    if (!challengeEnd) {
        LOG_AS(Logger::E, kVerifyFunction, "NO SLA API DA_SLA_Challenge_END");
        THROW_APP_EXCEPTION_AS(-1, QStringLiteral("NO SLA API DA_SLA_Challenge_END."), kVerifyFunction);
    }
    challengeEnd(nullptr, nullptr);
}
