// Parses a load (flash.xml and the scatter file it names) on its own thread and
// reports exactly one outcome per run through queued signals, so that the window
// never waits on schema validation or a large scatter file.
#ifndef ORVO4_ASYNCFLASHXMLLOADER_H
#define ORVO4_ASYNCFLASHXMLLOADER_H

#include "XML/Parser/FlashXMLDataLoader.h"

#include <QString>
#include <QThread>

class AsyncFlashXMLLoader : public QThread
{
    Q_OBJECT

public:
    explicit AsyncFlashXMLLoader(const QString& flashXmlPath, QObject* parent = nullptr);
    ~AsyncFlashXMLLoader() override;

signals:
    void signal_parse_flash_xml_successed(FlashXMLDataLoader flash_xml_data_loader);
    void signal_parse_flash_xml_failed(const QString& error_msg, const QString& flash_xml_file);
    void signal_parse_flash_xml_cancelled();
    void signal_start_timer();

protected:
    void run() override;

    // The two steps of run; each throws AppException on failure. Virtual so that a
    // test can make a step end the run the way a cancellation or a foreign
    // exception would.
    virtual void loadFlashXmlFile();
    virtual void loadScatterXmlFile();

private:
    QString m_flashXmlPath;
    // Touched only by run; the window receives copies.
    FlashXMLDataLoader m_result;
};

#endif // ORVO4_ASYNCFLASHXMLLOADER_H
