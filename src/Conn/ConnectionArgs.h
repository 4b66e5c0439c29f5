// Everything the connection needs to find the device, connect to its boot ROM
// and start the download agent, and the exact texts the flash engine receives
// for it. It can also describe itself as a connect-args element.
#ifndef ORVO4_CONNECTIONARGS_H
#define ORVO4_CONNECTIONARGS_H

#include "ConsoleMode/IConsoleModeXMLInterface.h"

#include <QString>

enum class ComPortType : quint8
{
    Unknown = 0,
    UsbPcie = 1,
    Uart = 2
};

enum class ConnStage : quint8
{
    Unknown = 0,
    Brom = 1,
    FirstDA = 2,
    SecondDA = 3
};

class ConnectionArgs : public IConsoleModeXMLInterface
{
public:
    // The process-wide block that carries a rendered flash.xml to the engine.
    static constexpr int kFlashXmlBufferSize = 0x10000;

    ConnectionArgs();
    ConnectionArgs(const ConnectionArgs&) = default;
    ConnectionArgs& operator=(const ConnectionArgs&) = default;
    ~ConnectionArgs() override;

    // The connect-args child of the parent; throws AppException (-1) when it
    // or one of flash-xml, auth-file, cert-file is missing.
    void loadXML(const QDomElement& parentElement) override;
    void saveXML(QDomDocument& document, QDomElement& parentElement) override;

    void setFlashXml(const QString& path);
    void setAuthFile(const QString& path);
    void setCertFile(const QString& path);
    void setDAFile(const QString& path);
    void setComPortType(ComPortType type);
    void setComPortName(const QString& name);
    void setBaudRate(const QString& baudRate);
    void setConnStage(ConnStage stage);
    void setTimeout(int milliseconds);

    int getTimeout() const { return m_timeout; }
    QString getAuthFile() const { return m_authFile; }
    QString getCertFile() const { return m_certFile; }
    ComPortType getComPortType() const { return m_comPortType; }
    // Empty unless the attempt is pinned to one port.
    QString getComPortName() const { return m_comPortName; }
    ConnStage getConnStage() const { return m_connStage; }

    // The baud rate, followed by "@" for a UART port.
    QString getConnectionOptions() const;
    // "COM://" and the port name.
    QString getComPortClue() const;
    // "FLASH-MODE-DA-SRAM" for the first agent, "FLASH-MODE-DA" for the second, else empty.
    QString getDAMode() const;
    // The flash.xml path in the engine's separators (EnginePath) when no download agent is
    // set; otherwise a MEM reference to the shared block holding flash.xml rendered with
    // that agent, or empty (and logged) when flash.xml does not parse or its text does not
    // fit the block.
    QString getFlashXmlArgument() const;

    // Unlisted values give an empty name; unlisted names (exact case) give 0.
    static QString comPortTypeName(ComPortType type);
    static ComPortType comPortTypeFromName(const QString& name);
    static QString connStageName(ConnStage stage);
    static ConnStage connStageFromName(const QString& name);

private:
    QString m_flashXml;
    QString m_authFile;
    QString m_certFile;
    QString m_daFile;
    ComPortType m_comPortType = ComPortType::Unknown;
    QString m_comPortName;
    QString m_baudRate;
    ConnStage m_connStage = ConnStage::Unknown;
    int m_timeout = 120000;
};

#endif // ORVO4_CONNECTIONARGS_H
