// Reading of the texts the program hands the engine: command documents
// (root "da" with version, command and arg) and file references, which are
// either a path or "MEM://0x<address>:0x<length>" naming a block of the
// caller's memory.
#ifndef ORVO4_COMMANDDOCUMENT_H
#define ORVO4_COMMANDDOCUMENT_H

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

class CommandDocument
{
public:
    // Throws EngineError when the text is not a command document.
    explicit CommandDocument(const char* text);

    QString version() const { return version_; }
    // The command text, e.g. "CMD:FLASH-UPDATE".
    QString command() const { return command_; }
    // Without the "CMD:" prefix, as fault names use it.
    QString shortName() const;
    QDomElement arg() const { return arg_; }
    QDomElement root() const { return document_.documentElement(); }

    // Throws unless the version matches and arg holds exactly these elements in this order.
    void expect(const char* version, const QStringList& argElements) const;
    QString argText(const QString& tag) const;

private:
    QDomDocument document_;
    QDomElement arg_;
    QString version_;
    QString command_;
};

// Names of the direct child elements, in order.
QStringList childElementNames(const QDomElement& parent);

namespace FileReference {

bool isMemory(const QString& reference);
// The whole block named by a memory reference, or the bytes of a file.
QByteArray read(const QString& reference);
// The text up to the block's first zero byte (memory), or the whole file.
QByteArray readText(const QString& reference);
// The reply and a terminating zero into the block, or the reply into the file.
void write(const QString& reference, const QByteArray& reply);

} // namespace FileReference

#endif // ORVO4_COMMANDDOCUMENT_H
