// Reader and re-writer of a load's download_agent/flash.xml: checks it against
// flash.xsd beside it, reads the scatter file path and renders the document
// again with the download agent path filled in for the flash engine.
#ifndef ORVO4_FLASHXMLPARSER_H
#define ORVO4_FLASHXMLPARSER_H

#include "XML/Parser/IXMLParser.h"

class FlashXMLParser : public IXMLParser
{
public:
    FlashXMLParser() = default;
    ~FlashXMLParser() override;

    // Writes the download agent path, in the engine's separators (EnginePath), into the
    // root's first dagent element, then renders.
    QString toXMLString() override;

    // The resolved path of the scatter element, after a successful parse. A scatter name
    // that PortablePath::kFlashXmlScatter refuses fails the parse.
    QString getScatterFile() const;
    void setDAFile(const QString& path);

protected:
    bool parseRootElement(const QDomElement& rootElement) override;
    // Validates against flash.xsd in the same folder.
    bool isValidXMLSchema(const QString& filePath) override;

private:
    QString m_scatterFile;
    QString m_daFile;
};

#endif // ORVO4_FLASHXMLPARSER_H
