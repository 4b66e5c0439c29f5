// Base of every XML reader: the load files (flash.xml, the scatter, possibly
// scrambled) and the device's reply texts. A failed parse gives false and keeps
// a text meant for the user; the detail goes to the log.
#ifndef ORVO4_IXMLPARSER_H
#define ORVO4_IXMLPARSER_H

#include <QDomDocument>
#include <QDomElement>
#include <QString>

class IXMLParser
{
public:
    IXMLParser() = default;
    virtual ~IXMLParser();

    // The document rendered with an indent of 4.
    virtual QString toXMLString();

    bool parseXMLFile(const QString& filePath);
    bool parseXMLString(const QString& xmlText);
    QString getErrorMsg() const;

protected:
    // Reads the derived class's format; sets the error text and gives false on a fault.
    virtual bool parseRootElement(const QDomElement& rootElement) = 0;
    // Runs before the file is opened; the base accepts every file.
    virtual bool isValidXMLSchema(const QString& filePath);

    // A relative path joined to the folder of the parsed file, folded and in
    // native separators; an absolute path unchanged.
    QString resolvePath(const QString& path) const;

    QDomDocument m_document;
    QString m_errorMsg;
    // Absolute folder of the file given to parseXMLFile.
    QString m_baseDir;

private:
    // The document is shared on copy, so a parser is used for one parse and not copied.
    IXMLParser(const IXMLParser&) = delete;
    IXMLParser& operator=(const IXMLParser&) = delete;

    bool parseFileContent(const QString& filePath, const QString& fileName);
};

#endif // ORVO4_IXMLPARSER_H
