/*
 * Renders a command document: toXMLString builds the common frame, lets the subclass add its
 * arguments through fillArguments, and keeps the text. The add helpers create their nodes from the
 * one member document. Setters of a subclass therefore count only until the first rendering.
 */
#include "XML/CmdGenerator/ICmdXMLGenerator.h"

#include "Utility/EnginePath.h"

#include <QDir>

namespace {

// Generators travel in queued signals under exactly this name.
void registerGeneratorMetaType()
{
    qRegisterMetaType<std::shared_ptr<ICmdXMLGenerator>>("std::shared_ptr<ICmdXMLGenerator>");
}
// Runs during static initialization, before main, so the type is known before a queued signal can
// carry it.
Q_CONSTRUCTOR_FUNCTION(registerGeneratorMetaType)

} // namespace

ICmdXMLGenerator::ICmdXMLGenerator(const QString& version, const QString& command)
    : m_version(version), m_command(command), m_rootTag(QStringLiteral("da"))
{
}

ICmdXMLGenerator::~ICmdXMLGenerator() = default;

void ICmdXMLGenerator::loadXML(const QDomElement& /*parentElement*/) {}

void ICmdXMLGenerator::saveXML(QDomDocument& /*document*/, QDomElement& /*parentElement*/) {}

QString ICmdXMLGenerator::getCommandName() const
{
    return m_command;
}

QString ICmdXMLGenerator::toXMLString()
{
    // Besides saving work, this keeps a second call from appending another declaration and root to
    // the same document.
    if (!m_renderedText.isEmpty()) {
        return m_renderedText;
    }
    // The XML declaration has to be the first node, ahead of the root.
    m_document.appendChild(m_document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = m_document.createElement(m_rootTag);
    m_document.appendChild(root);
    addElement(root, QStringLiteral("version"), m_version);
    addElement(root, QStringLiteral("command"), m_command);
    QDomElement arg = m_document.createElement(QStringLiteral("arg"));
    root.appendChild(arg);
    // Called here and not in the constructor, where the subclass's override would not be reachable
    // yet.
    fillArguments(arg);
    m_renderedText = m_document.toString(4);
    return m_renderedText;
}

QDomElement ICmdXMLGenerator::addElement(QDomNode& parent, const QString& tagName, const QString& text)
{
    QDomElement element = m_document.createElement(tagName);
    parent.appendChild(element);
    // Skips the text node for an empty text; the element itself is already attached.
    if (!text.isEmpty()) {
        element.appendChild(m_document.createTextNode(text));
    }
    return element;
}

QDomElement ICmdXMLGenerator::addElementWithAttributes(QDomNode& parent, const QString& tagName,
                                                       const QMap<QString, QString>& attributes,
                                                       const QString& text)
{
    QDomElement element = addElement(parent, tagName, text);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        element.setAttribute(it.key(), it.value());
    }
    return element;
}

void ICmdXMLGenerator::addFlashList(QDomNode& parent, const DownloadPartitionInfoList& partitions)
{
    QDomElement flashList = addElement(parent, QStringLiteral("flash_list"), QString());
    for (const DownloadPartitionInfo& partition : partitions) {
        // The partition name becomes an attribute and the image path the text, as in <pt
        // name="boot">path</pt>; an entry without an image path gives an empty pt.
        addElementWithAttributes(flashList, QStringLiteral("pt"),
                                 {{QStringLiteral("name"), partition.partitionName}},
                                 EnginePath::native(partition.imageFile));
    }
}
