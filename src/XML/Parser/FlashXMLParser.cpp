#include "XML/Parser/FlashXMLParser.h"

#include "ConsoleMode/SchemaValidator.h"
#include "Utility/EnginePath.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "Utility/PortablePath.h"

#include <QDir>
#include <QFileInfo>

FlashXMLParser::~FlashXMLParser() = default;

QString FlashXMLParser::getScatterFile() const
{
    return m_scatterFile;
}

void FlashXMLParser::setDAFile(const QString& path)
{
    m_daFile = path;
}

QString FlashXMLParser::toXMLString()
{
    if (!m_daFile.isEmpty()) {
        m_daFile = resolvePath(m_daFile);
        QDomElement root = m_document.documentElement();
        const QDomElement oldAgent = root.firstChildElement(QStringLiteral("dagent"));
        if (!oldAgent.isNull()) {
            QDomElement newAgent = m_document.createElement(QStringLiteral("dagent"));
            // The engine reads this document: its path is in the engine's form, absolute or not.
            newAgent.appendChild(m_document.createTextNode(EnginePath::native(m_daFile)));
            root.replaceChild(newAgent, oldAgent);
        }
    }
    return IXMLParser::toXMLString();
}

bool FlashXMLParser::parseRootElement(const QDomElement& rootElement)
{
    const QDomElement scatter = rootElement.firstChildElement(QStringLiteral("scatter"));
    if (scatter.isNull()) {
        m_errorMsg = QStringLiteral("%1 node is not exist.").arg(QStringLiteral("scatter"));
        return false;
    }
    const QString scatterName = scatter.text().trimmed();
    // An empty text is left to the file check that follows the parse.
    const QString reason = scatterName.isEmpty()
                               ? QString()
                               : PortablePath::refusal(scatterName, PortablePath::kFlashXmlScatter);
    if (!reason.isEmpty()) {
        m_errorMsg = QStringLiteral("the scatter file \"%1\" %2.").arg(scatterName, reason);
        return false;
    }
    m_scatterFile = resolvePath(scatterName);
    return true;
}

bool FlashXMLParser::isValidXMLSchema(const QString& filePath)
{
    // Takes the folder from filePath because m_baseDir is not set until this check has passed.
    const QString schemaPath = QDir::toNativeSeparators(QFileInfo(filePath).absolutePath() +
                                                        QDir::separator() + QStringLiteral("flash.xsd"));
    try {
        ConsoleMode::SchemaValidator validator(schemaPath);
        validator.Validate(filePath);
        return true;
    } catch (...) {
        QString schemaProblem;
        // Looks for a problem with the schema file itself, for the log only; the user's message
        // names the selected file either way.
        FileUtils::CheckFile(schemaPath, schemaProblem);
        m_errorMsg =
            QStringLiteral("%1 is invalid.\nPlease select the ./download_agent/flash.xml in the load.")
                .arg(filePath);
        LOGE("%s", (schemaProblem.isEmpty() ? m_errorMsg : schemaProblem).toLocal8Bit().constData());
        return false;
    }
}
