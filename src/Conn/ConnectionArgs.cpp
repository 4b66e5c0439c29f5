#include "Conn/ConnectionArgs.h"

#include "Cmd/AppException.h"
#include "Utility/EnginePath.h"
#include "Utility/Logger.h"
#include "XML/Parser/FlashXMLParser.h"

#include <QMap>

#include <cstring>
#include <mutex>

namespace {

// Read in both directions, name to type and type to name, so each type should appear once. The
// static is built on first use, which C++ makes thread-safe.
const QMap<QString, ComPortType>& comPortTypeTable()
{
    static const QMap<QString, ComPortType> table{
        {QStringLiteral("unknown"), ComPortType::Unknown},
        {QStringLiteral("USB-PCIE"), ComPortType::UsbPcie},
        {QStringLiteral("UART"), ComPortType::Uart},
    };
    return table;
}

const QMap<QString, ConnStage>& connStageTable()
{
    static const QMap<QString, ConnStage> table{
        {QStringLiteral("unknown"), ConnStage::Unknown},
        {QStringLiteral("brom"), ConnStage::Brom},
        {QStringLiteral("1st DA"), ConnStage::FirstDA},
        {QStringLiteral("2nd DA"), ConnStage::SecondDA},
    };
    return table;
}

// One block for the whole process, never released: the engine reads it after
// the call that named it has returned.
struct FlashXmlBuffer
{
    // Keeps two threads from mixing their bytes while they fill the block.
    std::mutex fillMutex;
    char data[ConnectionArgs::kFlashXmlBufferSize] = {};
};

// Held through a pointer so that no destructor runs at process exit, when a plain static object
// would be destroyed.
FlashXmlBuffer& flashXmlBuffer()
{
    static FlashXmlBuffer* buffer = new FlashXmlBuffer;
    return *buffer;
}

// A missing element throws, while an empty one is accepted and gives an empty string. Only direct
// children are searched, and surrounding white space is dropped.
QString childText(const QDomElement& element, const QString& tagName)
{
    const QDomElement child = element.firstChildElement(tagName);
    if (child.isNull()) {
        THROW_APP_EXCEPTION(-1, QStringLiteral("%1 tag name not exist.").arg(tagName));
    }
    return child.text().trimmed();
}

} // namespace

ConnectionArgs::ConnectionArgs() : m_baudRate(QStringLiteral("115200")) {}

ConnectionArgs::~ConnectionArgs() = default;

void ConnectionArgs::setFlashXml(const QString& path)
{
    m_flashXml = path;
}

void ConnectionArgs::setAuthFile(const QString& path)
{
    m_authFile = path;
}

void ConnectionArgs::setCertFile(const QString& path)
{
    m_certFile = path;
}

// A non-empty path changes how getFlashXmlArgument() works: it then renders the document instead
// of passing its path.
void ConnectionArgs::setDAFile(const QString& path)
{
    m_daFile = path;
}

void ConnectionArgs::setComPortType(ComPortType type)
{
    m_comPortType = type;
}

// Used twice by the connection: within the port clue, and alone as the pinned port that a scan
// result must equal. Empty means any port.
void ConnectionArgs::setComPortName(const QString& name)
{
    m_comPortName = name;
}

void ConnectionArgs::setBaudRate(const QString& baudRate)
{
    m_baudRate = baudRate;
}

void ConnectionArgs::setConnStage(ConnStage stage)
{
    m_connStage = stage;
}

// Limits the search for the port; the connection does not pass it to the boot ROM or download
// agent calls.
void ConnectionArgs::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
}

// For UART the rate gets a trailing @, as in 115200@; the other types give 115200 alone.
QString ConnectionArgs::getConnectionOptions() const
{
    if (m_comPortType == ComPortType::Uart) {
        return m_baudRate + QLatin1Char('@');
    }
    return m_baudRate;
}

// With no port name this is the bare prefix, so the clue is never empty.
QString ConnectionArgs::getComPortClue() const
{
    return QStringLiteral("COM://") + m_comPortName;
}

// A stage without a download agent gives an empty mode.
QString ConnectionArgs::getDAMode() const
{
    switch (m_connStage) {
    case ConnStage::FirstDA:
        return QStringLiteral("FLASH-MODE-DA-SRAM");
    case ConnStage::SecondDA:
        return QStringLiteral("FLASH-MODE-DA");
    default:
        return QString();
    }
}

QString ConnectionArgs::getFlashXmlArgument() const
{
    if (m_daFile.isEmpty()) {
        return EnginePath::native(m_flashXml);
    }
    FlashXMLParser parser;
    if (!parser.parseXMLFile(m_flashXml)) {
        LOGE("flash xml %s does not parse, no flash xml argument: %s", m_flashXml.toUtf8().constData(),
             parser.getErrorMsg().toUtf8().constData());
        return QString();
    }
    parser.setDAFile(m_daFile);
    const QByteArray text = parser.toXMLString().toUtf8();
    // The engine reads up to the zero byte: a cut text would be a different, broken flash.xml.
    if (text.size() + 1 > kFlashXmlBufferSize) {
        // The download agent path may be long; it is left out so the sizes are never cut from the line.
        LOGE("rendered flash xml is %d bytes, the %d-byte buffer holds at most %d and a terminating zero; "
             "no flash xml argument for %s",
             text.size(), kFlashXmlBufferSize, kFlashXmlBufferSize - 1, m_flashXml.toUtf8().constData());
        return QString();
    }
    FlashXmlBuffer& buffer = flashXmlBuffer();
    {
        std::lock_guard<std::mutex> lock(buffer.fillMutex);
        std::memcpy(buffer.data, text.constData(), static_cast<size_t>(text.size()));
        buffer.data[text.size()] = '\0';
    }
    return QStringLiteral("MEM://0x%1:0x%2")
        .arg(QString::number(reinterpret_cast<quintptr>(buffer.data), 16),
             QString::number(kFlashXmlBufferSize, 16));
}

// A type missing from the table gives a null string, so a new type needs a row there.
QString ConnectionArgs::comPortTypeName(ComPortType type)
{
    return comPortTypeTable().key(type);
}

// The match is case-sensitive: UART is found, uart becomes Unknown.
ComPortType ConnectionArgs::comPortTypeFromName(const QString& name)
{
    return comPortTypeTable().value(name, ComPortType::Unknown);
}

QString ConnectionArgs::connStageName(ConnStage stage)
{
    return connStageTable().key(stage);
}

ConnStage ConnectionArgs::connStageFromName(const QString& name)
{
    return connStageTable().value(name, ConnStage::Unknown);
}

// Fields are assigned as they are read, so an exception leaves the object partly loaded: if
// auth-file is missing, the port, stage, timeout and flash-xml already have their new values.
void ConnectionArgs::loadXML(const QDomElement& parentElement)
{
    const QDomElement element = parentElement.firstChildElement(QStringLiteral("connect-args"));
    if (element.isNull()) {
        THROW_APP_EXCEPTION(-1, QStringLiteral("connect-args node not exists."));
    }
    // The default stands in only for a missing attribute; a name that is present but not in the
    // table becomes Unknown.
    m_comPortType =
        comPortTypeFromName(element.attribute(QStringLiteral("com_port_type"), QStringLiteral("USB-PCIE")));
    m_comPortName = element.attribute(QStringLiteral("com_port_name"));
    m_baudRate = element.attribute(QStringLiteral("baud_rate"), QStringLiteral("115200"));
    m_connStage =
        connStageFromName(element.attribute(QStringLiteral("conn_stage"), QStringLiteral("2nd DA")));
    // A missing attribute means 3600000 ms, one hour. Text that is not a number becomes 0, which
    // the scan raises to 1 ms.
    m_timeout = element.attribute(QStringLiteral("timeout_ms"), QStringLiteral("3600000")).toInt();

    m_flashXml = childText(element, QStringLiteral("flash-xml"));
    m_authFile = childText(element, QStringLiteral("auth-file"));
    m_certFile = childText(element, QStringLiteral("cert-file"));
    const QDomElement daFile = element.firstChildElement(QStringLiteral("da-file"));
    // Optional, unlike the three above; without the element m_daFile keeps what it held.
    if (!daFile.isNull()) {
        m_daFile = daFile.text().trimmed();
    }
}

void ConnectionArgs::saveXML(QDomDocument& document, QDomElement& parentElement)
{
    QDomElement element = document.createElement(QStringLiteral("connect-args"));
    element.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    element.setAttribute(QStringLiteral("com_port_type"), comPortTypeName(m_comPortType));
    element.setAttribute(QStringLiteral("com_port_name"), m_comPortName);
    element.setAttribute(QStringLiteral("baud_rate"), m_baudRate);
    element.setAttribute(QStringLiteral("conn_stage"), connStageName(m_connStage));
    element.setAttribute(QStringLiteral("timeout_ms"), QString::number(m_timeout));
    // All four are written even when empty, because loadXML throws if one of the first three is
    // missing.
    const QPair<QString, QString> children[] = {
        {QStringLiteral("flash-xml"), m_flashXml},
        {QStringLiteral("auth-file"), m_authFile},
        {QStringLiteral("cert-file"), m_certFile},
        {QStringLiteral("da-file"), m_daFile},
    };
    for (const auto& child : children) {
        QDomElement childElement = document.createElement(child.first);
        // As a text node, a path containing & or < is escaped when the document is written out.
        childElement.appendChild(document.createTextNode(child.second));
        element.appendChild(childElement);
    }
    // Appends without replacing, and loadXML reads the first connect-args it finds, so the parent
    // should not already have one.
    parentElement.appendChild(element);
}
