// The runtime parameters handed to the download agent when the connection
// enters download-agent mode: checksum level, battery, agent log, host system
// and DRAM initialisation. The only document with an element after arg.
#ifndef ORVO4_SETRUNTIMEPARACMDXML_H
#define ORVO4_SETRUNTIMEPARACMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"

class SetRuntimeParaCmdXML : public ICmdXMLGenerator
{
public:
    // Bits of the checksum level.
    static constexpr int kChecksumNone = 1;
    static constexpr int kChecksumUsb = 2;
    static constexpr int kChecksumStorage = 4;

    SetRuntimeParaCmdXML();
    ~SetRuntimeParaCmdXML() override;

    // The runtime-parameter element; reading throws AppException (-1) without one.
    void loadXML(const QDomElement& parentElement) override;
    void saveXML(QDomDocument& document, QDomElement& parentElement) override;

    void setChecksumLevel(int level);
    // 1 present, 2 absent, anything else lets the agent detect it.
    void setBatteryExist(quint8 battery);
    void setDALogLevel(const QString& level);
    void setLogChannel(const QString& channel);
    void setSystemOS(const QString& system);
    void setInitializeDram(bool initialize);

    // "NONE", "USB", "STORAGE", "USB-STORAGE" or empty for the bit set.
    static QString checksumText(int level);
    // "YES", "NO" or "AUTO-DETECT".
    static QString batteryText(quint8 battery);
    // "WINDOWS" on Windows, "LINUX" on every other host.
    static QString hostSystemName();

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    int m_checksumLevel = kChecksumNone;
    quint8 m_batteryExist = 0;
    QString m_daLogLevel;
    QString m_logChannel;
    QString m_systemOS;
    bool m_initializeDram = true;
};

#endif // ORVO4_SETRUNTIMEPARACMDXML_H
