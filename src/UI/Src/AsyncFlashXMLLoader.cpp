#include "AsyncFlashXMLLoader.h"

#include "Cmd/AppException.h"
#include "Cmd/BaseException.h"
#include "Utility/Logger.h"
#include "XML/Parser/LoadParse.h"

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
    QString error;
    if (!LoadParse::readFlashXml(m_result, error)) {
        THROW_APP_EXCEPTION_AS(-1, error, "AsyncFlashXMLLoader::loadFlashXmlFile");
    }
}

void AsyncFlashXMLLoader::loadScatterXmlFile()
{
    QString error;
    if (!LoadParse::readScatter(m_result, error)) {
        THROW_APP_EXCEPTION_AS(-1, error, "AsyncFlashXMLLoader::loadScatterXmlFile");
    }
}
