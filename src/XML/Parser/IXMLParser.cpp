/*
 * Runs the common steps of reading XML from a file or a string and leaves the meaning of the root
 * element to the derived class. A file passes the existence check, the schema check, loading with
 * optional unscrambling, the limits check and DOM parsing before parseRootElement sees it. A
 * string skips the file steps. Each parse starts by clearing the error text and document, which
 * later steps share.
 */
#include "XML/Parser/IXMLParser.h"

#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "XML/Parser/Scramble.h"
#include "XML/Parser/XmlLimits.h"

#include "Utility/EnginePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {
QString invalidFileText(const QString& fileName)
{
    // Both %1 marks are replaced by the one argument, so the file name appears twice.
    return QStringLiteral("%1 is invalid.\nPlease select the correct %1.").arg(fileName);
}
} // namespace

IXMLParser::~IXMLParser() = default;

QString IXMLParser::toXMLString()
{
    return m_document.toString(4);
}

bool IXMLParser::isValidXMLSchema(const QString& filePath)
{
    Q_UNUSED(filePath)
    return true;
}

QString IXMLParser::getErrorMsg() const
{
    return m_errorMsg;
}

bool IXMLParser::parseXMLFile(const QString& filePath)
{
    m_errorMsg.clear();
    m_document.clear();
    const QString fileName = QFileInfo(filePath).fileName();
    try {
        if (!FileUtils::CheckFile(filePath, m_errorMsg)) {
            return false;
        }
        if (!isValidXMLSchema(filePath)) {
            // An override may set a more specific text, which is kept; the general one only fills
            // the gap.
            if (m_errorMsg.isEmpty()) {
                m_errorMsg = invalidFileText(fileName);
            }
            return false;
        }
        if (!parseFileContent(filePath, fileName)) {
            return false;
        }
        // Must be set before parseRootElement, since derived readers call resolvePath from there.
        m_baseDir = QFileInfo(filePath).absolutePath();
        if (!parseRootElement(m_document.documentElement())) {
            // The reader's detail is logged first because the next line overwrites it with the
            // general text for the user.
            LOGE("%s", m_errorMsg.toLocal8Bit().constData());
            m_errorMsg = invalidFileText(fileName);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LOGE("%s", e.what());
        m_errorMsg = invalidFileText(fileName);
        return false;
    }
}

bool IXMLParser::parseFileContent(const QString& filePath, const QString& fileName)
{
    QString parserMessage;
    int line = 0;
    int column = 0;
    QByteArray content;
    QFile file(filePath);
    if (!Scramble::isScrambledPath(filePath)) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            LOG_AS(Logger::E, "IXMLParser::parseXMLFile", "open %s failed.",
                   filePath.toLocal8Bit().constData());
            m_errorMsg = invalidFileText(fileName);
            return false;
        }
        content = file.readAll();
    } else {
        // Opened without Text mode: line-end translation could change scrambled bytes before they
        // are transformed.
        if (!file.open(QIODevice::ReadOnly)) {
            LOG_AS(Logger::E, "IXMLParser::parseXMLFile", "open %s failed.",
                   filePath.toLocal8Bit().constData());
            m_errorMsg = invalidFileText(fileName);
            return false;
        }
        content = Scramble::transformed(file.readAll());
    }
    file.close();
    QString refusal;
    // Checks the unscrambled content before a DOM is built, so refused input never reaches
    // setContent.
    if (!XmlLimits::acceptable(content, refusal)) {
        LOG_AS(Logger::E, "IXMLParser::parseXMLFile", "%s: %s", filePath.toLocal8Bit().constData(),
               refusal.toLocal8Bit().constData());
        m_errorMsg = invalidFileText(fileName);
        return false;
    }
    // Namespace processing is off, so element names keep any prefix as written.
    if (!m_document.setContent(content, false, &parserMessage, &line, &column)) {
        LOG_AS(Logger::E, "IXMLParser::parseXMLFile", "%s, error line: %d, error column: %d",
               parserMessage.toLocal8Bit().constData(), line, column);
        m_errorMsg = invalidFileText(fileName);
        return false;
    }
    return true;
}

bool IXMLParser::parseXMLString(const QString& xmlText)
{
    m_errorMsg.clear();
    m_document.clear();
    try {
        if (xmlText.trimmed().isEmpty()) {
            m_errorMsg = QStringLiteral("xml string is empty.");
            return false;
        }
        // Unlike the file path, which logs the refusal, this gives its text straight to the caller
        // through m_errorMsg.
        if (!XmlLimits::acceptable(xmlText, m_errorMsg)) {
            return false;
        }
        QString parserMessage;
        int line = 0;
        int column = 0;
        if (!m_document.setContent(xmlText, false, &parserMessage, &line, &column)) {
            m_errorMsg = QStringLiteral("%1,\nerror line: %2,\nerror column: %3")
                             .arg(parserMessage)
                             .arg(line)
                             .arg(column);
            return false;
        }
        // The derived reader's own error text is kept here, as there is no file name to build a
        // general message from.
        return parseRootElement(m_document.documentElement());
    } catch (const std::exception& e) {
        m_errorMsg = QString::fromLocal8Bit(e.what());
        return false;
    }
}

QString IXMLParser::resolvePath(const QString& path) const
{
    if (!QFileInfo(path).isRelative()) {
        return path;
    }
    // With base "/load/download_agent", the path "../a.xml" is joined as
    // "/load/download_agent/../a.xml"; the process's working directory plays no part.
    const QString joined = m_baseDir + QLatin1Char('/') + path;
    return EnginePath::native(QFileInfo(joined).absoluteFilePath());
}
