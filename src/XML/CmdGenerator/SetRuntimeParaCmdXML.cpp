/*
 * Turns a set of runtime settings into command arguments and keeps the same settings in a
 * configuration element. The setters and loadXML fill the same fields, so whichever runs last
 * wins, and fillArguments reads them when the document is built. The two forms differ: the
 * configuration stores checksum and battery as raw numbers, while the command carries the words
 * made by checksumText and batteryText.
 */
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"

#include "Cmd/AppException.h"

SetRuntimeParaCmdXML::SetRuntimeParaCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER")),
      m_daLogLevel(QStringLiteral("INFO")), m_logChannel(QStringLiteral("UART")), m_systemOS(hostSystemName())
{
}

SetRuntimeParaCmdXML::~SetRuntimeParaCmdXML() = default;

void SetRuntimeParaCmdXML::setChecksumLevel(int level)
{
    m_checksumLevel = level;
}

void SetRuntimeParaCmdXML::setBatteryExist(quint8 battery)
{
    m_batteryExist = battery;
}

void SetRuntimeParaCmdXML::setDALogLevel(const QString& level)
{
    m_daLogLevel = level;
}

void SetRuntimeParaCmdXML::setLogChannel(const QString& channel)
{
    m_logChannel = channel;
}

void SetRuntimeParaCmdXML::setSystemOS(const QString& system)
{
    m_systemOS = system;
}

void SetRuntimeParaCmdXML::setInitializeDram(bool initialize)
{
    m_initializeDram = initialize;
}

QString SetRuntimeParaCmdXML::checksumText(int level)
{
    // The NONE bit overrides the others: level 3 (NONE and USB) still gives "NONE".
    if ((level & kChecksumNone) != 0) {
        return QStringLiteral("NONE");
    }
    QString text;
    if ((level & kChecksumStorage) != 0) {
        text = QStringLiteral("STORAGE");
    }
    if ((level & kChecksumUsb) != 0) {
        // USB goes in front of a STORAGE already found, so level 6 gives "USB-STORAGE" and level 2
        // just "USB". Level 0 leaves the text empty.
        text = text.isEmpty() ? QStringLiteral("USB") : QStringLiteral("USB-") + text;
    }
    return text;
}

QString SetRuntimeParaCmdXML::batteryText(quint8 battery)
{
    switch (battery) {
    case 1:
        return QStringLiteral("YES");
    case 2:
        return QStringLiteral("NO");
    default:
        return QStringLiteral("AUTO-DETECT");
    }
}

QString SetRuntimeParaCmdXML::hostSystemName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("WINDOWS");
#else
    return QStringLiteral("LINUX");
#endif
}

void SetRuntimeParaCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("checksum_level"), checksumText(m_checksumLevel));
    addElement(argElement, QStringLiteral("battery_exist"), batteryText(m_batteryExist));
    addElement(argElement, QStringLiteral("da_log_level"), m_daLogLevel);
    addElement(argElement, QStringLiteral("log_channel"), m_logChannel);
    addElement(argElement, QStringLiteral("system_os"), m_systemOS);
    // The adv element belongs beside arg, not inside it, so argElement must already be attached to
    // its parent when this runs. QDom handles share their node, so adding through this copy
    // changes the real document.
    QDomNode root = argElement.parentNode();
    QDomElement adv = addElement(root, QStringLiteral("adv"), QString());
    addElement(adv, QStringLiteral("initialize_dram"),
               m_initializeDram ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void SetRuntimeParaCmdXML::loadXML(const QDomElement& parentElement)
{
    const QDomElement element = parentElement.firstChildElement(QStringLiteral("runtime-parameter"));
    if (element.isNull()) {
        THROW_APP_EXCEPTION(-1, QStringLiteral("runtime-parameter node not exists."));
    }
    // Missing or unreadable text both end as 0, which sets no checksum bit; this differs from the
    // NONE of a newly built object.
    m_checksumLevel = element.attribute(QStringLiteral("checksum_level"), QStringLiteral("0")).toInt();
    // A text that is not a byte in decimal reads as 0, like any unreadable number.
    bool isByte = false;
    const uint battery =
        element.attribute(QStringLiteral("battery_status"), QStringLiteral("0")).toUInt(&isByte);
    // The range test comes before the cast because 258 would otherwise wrap to 2 and be sent as
    // "NO"; here it becomes 0, which means "AUTO-DETECT".
    m_batteryExist = (isByte && battery <= 0xFF) ? static_cast<quint8>(battery) : 0;
    m_daLogLevel = element.attribute(QStringLiteral("da_log_level"), QStringLiteral("INFO"));
    m_logChannel = element.attribute(QStringLiteral("log_channel"), QStringLiteral("UART"));
    m_systemOS = element.attribute(QStringLiteral("system_os"));
    // Only the exact text "NO" turns this off; a missing attribute or a lower-case "no" leaves it
    // on.
    m_initializeDram =
        element.attribute(QStringLiteral("initialize_dram"), QStringLiteral("YES")) != QLatin1String("NO");
}

void SetRuntimeParaCmdXML::saveXML(QDomDocument& document, QDomElement& parentElement)
{
    QDomElement element = document.createElement(QStringLiteral("runtime-parameter"));
    element.setAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    element.setAttribute(QStringLiteral("checksum_level"), QString::number(m_checksumLevel));
    // Stored under battery_status, the name loadXML reads, although the command argument is called
    // battery_exist.
    element.setAttribute(QStringLiteral("battery_status"), QString::number(m_batteryExist));
    element.setAttribute(QStringLiteral("da_log_level"), m_daLogLevel);
    element.setAttribute(QStringLiteral("log_channel"), m_logChannel);
    element.setAttribute(QStringLiteral("system_os"), m_systemOS);
    element.setAttribute(QStringLiteral("initialize_dram"),
                         m_initializeDram ? QStringLiteral("YES") : QStringLiteral("NO"));
    parentElement.appendChild(element);
}
