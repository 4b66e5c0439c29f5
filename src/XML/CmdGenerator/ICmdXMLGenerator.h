// Base of every command document handed to the flash engine: the root "da"
// with version, command and the command's own arguments. The document is
// rendered once; later calls return that text unchanged.
#ifndef ORVO4_ICMDXMLGENERATOR_H
#define ORVO4_ICMDXMLGENERATOR_H

#include "ConsoleMode/IConsoleModeXMLInterface.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <memory>

class ICmdXMLGenerator : public IConsoleModeXMLInterface
{
public:
    ~ICmdXMLGenerator() override;
    ICmdXMLGenerator(const ICmdXMLGenerator&) = delete;
    ICmdXMLGenerator& operator=(const ICmdXMLGenerator&) = delete;

    // The base has no element form.
    void loadXML(const QDomElement& parentElement) override;
    void saveXML(QDomDocument& document, QDomElement& parentElement) override;

    // The name the executor registers the running command under.
    virtual QString getCommandName() const;

    // Renders on the first call; every later call returns the same text, even
    // when a setter was called in between.
    QString toXMLString();

    QString getVersion() const { return m_version; }
    QString getCommand() const { return m_command; }

protected:
    ICmdXMLGenerator(const QString& version, const QString& command);

    // Appends the command's own elements to arg.
    virtual void fillArguments(QDomElement& argElement) = 0;

    // An empty text gives an empty element, never a missing one.
    QDomElement addElement(QDomNode& parent, const QString& tagName, const QString& text);
    // Attributes are set in the map's key order.
    QDomElement addElementWithAttributes(QDomNode& parent, const QString& tagName,
                                         const QMap<QString, QString>& attributes, const QString& text);
    // flash_list with one pt per entry, in list order, whether enabled or not.
    void addFlashList(QDomNode& parent, const DownloadPartitionInfoList& partitions);

private:
    QDomDocument m_document;
    QString m_version;
    QString m_command;
    QString m_rootTag;
    QString m_renderedText;
};

Q_DECLARE_METATYPE(std::shared_ptr<ICmdXMLGenerator>)

#endif // ORVO4_ICMDXMLGENERATOR_H
