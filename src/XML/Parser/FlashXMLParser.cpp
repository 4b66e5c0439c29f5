/*
 * Reads the scatter path from a load's flash.xml and can render the document again with another
 * agent path. The base class drives parsing: the schema check runs first, then parseRootElement.
 * toXMLString works on the document kept from that parse, so it belongs after a successful one.
 */
#include "XML/Parser/FlashXMLParser.h"

#include "ConsoleMode/SchemaValidator.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"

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
        // Resolving again on a later call changes nothing, because an absolute path comes back as
        // it is.
        m_daFile = resolvePath(m_daFile);
        QDomElement root = m_document.documentElement();
        const QDomElement oldAgent = root.firstChildElement(QStringLiteral("dagent"));
        if (!oldAgent.isNull()) {
            QDomElement newAgent = m_document.createElement(QStringLiteral("dagent"));
            newAgent.appendChild(m_document.createTextNode(m_daFile));
            // Replacing the whole element drops its old text, children and attributes. Without a
            // dagent element, the document is rendered unchanged.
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
    m_scatterFile = resolvePath(scatter.text().trimmed());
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
