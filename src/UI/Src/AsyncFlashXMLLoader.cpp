/*
 * Reads flash.xml, takes the scatter file's path from it, then reads that file, gathering both
 * results in m_result. Either step stops the run by throwing, and run turns whatever was thrown
 * into a signal, so the success signal goes out only after both files have parsed.
 */
#include "AsyncFlashXMLLoader.h"

#include "Cmd/AppException.h"
#include "Cmd/BaseException.h"
#include "Utility/Logger.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <exception>

AsyncFlashXMLLoader::AsyncFlashXMLLoader(const QString& flashXmlPath, QObject* parent)
    : QThread(parent), m_flashXmlPath(flashXmlPath)
{
}

// Doesn't wait for the thread: Qt aborts the program if a QThread is destroyed while running, so
// the owner must let run end first.
AsyncFlashXMLLoader::~AsyncFlashXMLLoader() = default;

void AsyncFlashXMLLoader::run()
{
    try {
        // First, so that the window's waiting state always starts before any outcome arrives.
        emit signal_start_timer();
        m_result.flashXmlPath = m_flashXmlPath;
        // Must come first, because it fills in the scatterFilePath that the next step opens.
        loadFlashXmlFile();
        loadScatterXmlFile();
        emit signal_parse_flash_xml_successed(m_result);
    } catch (const BaseException& e) {
        const QString message = e.getErrorMsg();
        const QString detail = message + QLatin1Char('\n') + QString::fromStdString(e.getLocation());
        LOGD("parse flash xml caught BaseException: %s.", qUtf8Printable(detail));
        // Code -3 means cancelled and carries no message; any other code, such as -1, is reported
        // as a failure with its text.
        if (e.getErrorCode() == -3) {
            emit signal_parse_flash_xml_cancelled();
        } else {
            emit signal_parse_flash_xml_failed(message, m_flashXmlPath);
        }
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        LOGD("parse flash xml caught std::exception: %s.", qUtf8Printable(message));
        emit signal_parse_flash_xml_failed(message, m_flashXmlPath);
    } catch (...) {
        // An exception leaving run would end the whole program, so even unknown types are caught
        // and given a general text.
        const QString message = tr("parse flash xml unknown error ocurred.");
        LOGD("%s", qUtf8Printable(message));
        emit signal_parse_flash_xml_failed(message, m_flashXmlPath);
    }
}

void AsyncFlashXMLLoader::loadFlashXmlFile()
{
    FlashXMLParser parser;
    if (!parser.parseXMLFile(m_result.flashXmlPath)) {
        THROW_APP_EXCEPTION_AS(-1, parser.getErrorMsg(), "AsyncFlashXMLLoader::loadFlashXmlFile");
    }
    m_result.scatterFilePath = parser.getScatterFile();
}

void AsyncFlashXMLLoader::loadScatterXmlFile()
{
    ScatterXMLParser parser;
    if (!parser.parseXMLFile(m_result.scatterFilePath)) {
        THROW_APP_EXCEPTION_AS(-1, parser.getErrorMsg(), "AsyncFlashXMLLoader::loadScatterXmlFile");
    }
    // Reached only after a successful parse, so a failed one leaves these fields untouched.
    m_result.platform = parser.getPlatform();
    m_result.storageType = parser.getStorageType();
    m_result.skipPtOperate = parser.isSkipPtOperate();
    m_result.partitions = parser.getPartitionList();
}
