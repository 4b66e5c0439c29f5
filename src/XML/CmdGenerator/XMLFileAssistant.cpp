/*
 * Stores a file reference as a configuration element and renders it as the text a command document
 * carries. Derived classes supply the element name and the memory address and length, while the
 * type and path live here.
 */
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include "Cmd/AppException.h"

#include "Utility/EnginePath.h"

#include <QDir>
#include <QMap>

namespace {

const QMap<QString, FileType>& fileTypeTable()
{
    static const QMap<QString, FileType> table{
        {QStringLiteral("LOCAL_FILE"), FileType::LOCAL_FILE},
        {QStringLiteral("REMOTE_FILE"), FileType::REMOTE_FILE},
        {QStringLiteral("MEMORY_FILE"), FileType::MEMORY_FILE},
    };
    return table;
}

} // namespace

QString fileTypeName(FileType type)
{
    return fileTypeTable().key(type);
}

FileType fileTypeFromName(const QString& name)
{
    return fileTypeTable().value(name, FileType::LOCAL_FILE);
}

XMLFileAssistant::~XMLFileAssistant() = default;

void XMLFileAssistant::loadXML(const QDomElement& parentElement)
{
    const QString name = getElementName();
    const QDomElement element = parentElement.firstChildElement(name);
    if (element.isNull()) {
        THROW_APP_EXCEPTION(-1, QStringLiteral("%1 node is NULL").arg(name));
    }
    m_filePath = element.attribute(QStringLiteral("file_name"));
    // A missing file_type attribute reads as an empty name and so becomes LOCAL_FILE.
    m_fileType = fileTypeFromName(element.attribute(QStringLiteral("file_type")));
}

void XMLFileAssistant::saveXML(QDomDocument& document, QDomElement& parentElement)
{
    QDomElement element = document.createElement(getElementName());
    element.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    element.setAttribute(QStringLiteral("file_type"), fileTypeName(m_fileType));
    // Only type and path are saved; a memory block's address and length are not, as they mean
    // nothing in another run.
    element.setAttribute(QStringLiteral("file_name"), m_filePath);
    parentElement.appendChild(element);
}

QString XMLFileAssistant::getFileReference() const
{
    if (m_fileType == FileType::MEMORY_FILE) {
        return QStringLiteral("MEM://0x%1:0x%2").arg(getAddressText(), getLengthText());
    }
    return EnginePath::native(m_filePath);
}
