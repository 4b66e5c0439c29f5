// A file reference in a command document: where the engine reads input or
// writes output, either a path or a block of this program's memory named by
// a "MEM://" reference.
#ifndef ORVO4_XMLFILEASSISTANT_H
#define ORVO4_XMLFILEASSISTANT_H

#include "ConsoleMode/IConsoleModeXMLInterface.h"

#include <QString>

enum class FileType : quint8
{
    LOCAL_FILE = 0,
    REMOTE_FILE = 1,
    MEMORY_FILE = 2
};

// Unlisted values give an empty name; unlisted names give LOCAL_FILE.
QString fileTypeName(FileType type);
FileType fileTypeFromName(const QString& name);

class XMLFileAssistant : public IConsoleModeXMLInterface
{
public:
    ~XMLFileAssistant() override;

    // Reads the first child named getElementName(); throws AppException (-1) without one.
    void loadXML(const QDomElement& parentElement) override;
    void saveXML(QDomDocument& document, QDomElement& parentElement) override;

    virtual QString getAddressText() const = 0;
    virtual QString getLengthText() const = 0;
    virtual QString getElementName() const = 0;

    void setFileType(FileType type) { m_fileType = type; }
    void setFilePath(const QString& path) { m_filePath = path; }
    FileType getFileType() const { return m_fileType; }
    QString getFilePath() const { return m_filePath; }

    // "MEM://0x<address>:0x<length>" for a memory file, else the path in native separators.
    QString getFileReference() const;

protected:
    XMLFileAssistant() = default;
    XMLFileAssistant(const XMLFileAssistant&) = default;
    XMLFileAssistant& operator=(const XMLFileAssistant&) = default;

private:
    FileType m_fileType = FileType::LOCAL_FILE;
    QString m_filePath;
};

#endif // ORVO4_XMLFILEASSISTANT_H
