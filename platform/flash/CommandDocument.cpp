#include "CommandDocument.h"

#include "EngineError.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstring>

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw EngineError{kStatusFailed, message};
}

struct MemoryBlock
{
    char* address = nullptr;
    quint64 length = 0;
};

MemoryBlock memoryBlock(const QString& reference)
{
    static const QRegularExpression pattern(QStringLiteral("^MEM://0x([0-9a-fA-F]+):0x([0-9a-fA-F]+)$"));
    const QRegularExpressionMatch match = pattern.match(reference.trimmed());
    bool addressOk = false;
    bool lengthOk = false;
    MemoryBlock block;
    if (match.hasMatch()) {
        block.address =
            reinterpret_cast<char*>(static_cast<quintptr>(match.captured(1).toULongLong(&addressOk, 16)));
        block.length = match.captured(2).toULongLong(&lengthOk, 16);
    }
    if (!addressOk || !lengthOk || !block.address || block.length == 0) {
        fail(QStringLiteral("invalid memory reference \"%1\"").arg(reference));
    }
    return block;
}

} // namespace

CommandDocument::CommandDocument(const char* text)
{
    if (!text || !*text) {
        fail(QStringLiteral("command document is empty"));
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!document_.setContent(QByteArray(text), false, &message, &line, &column)) {
        fail(QStringLiteral("command document is not XML: %1 (line %2, column %3)")
                 .arg(message)
                 .arg(line)
                 .arg(column));
    }
    const QDomElement rootElement = document_.documentElement();
    const QStringList children = childElementNames(rootElement);
    // The first three children must come in this order; further elements after arg are accepted.
    if (rootElement.tagName() != QLatin1String("da") || children.size() < 3 ||
        children.mid(0, 3) !=
            QStringList{QStringLiteral("version"), QStringLiteral("command"), QStringLiteral("arg")}) {
        fail(QStringLiteral("command document must be <da> holding version, command and arg"));
    }
    version_ = rootElement.firstChildElement(QStringLiteral("version")).text().trimmed();
    command_ = rootElement.firstChildElement(QStringLiteral("command")).text().trimmed();
    arg_ = rootElement.firstChildElement(QStringLiteral("arg"));
}

QString CommandDocument::shortName() const
{
    // "CMD:" is four characters, so CMD:FLASH-UPDATE becomes FLASH-UPDATE; a command without it is
    // returned whole.
    return command_.startsWith(QLatin1String("CMD:")) ? command_.mid(4) : command_;
}

void CommandDocument::expect(const char* version, const QStringList& argElements) const
{
    if (version_ != QLatin1String(version)) {
        fail(QStringLiteral("%1: unsupported version \"%2\" (expected %3)")
                 .arg(command_, version_, QLatin1String(version)));
    }
    const QStringList found = childElementNames(arg_);
    // The lists are compared as they stand, so order, repeats and extra elements count: (a, b)
    // doesn't match (b, a).
    if (found != argElements) {
        fail(QStringLiteral("%1: arg holds (%2), expected (%3)")
                 .arg(command_, found.join(QLatin1String(", ")), argElements.join(QLatin1String(", "))));
    }
}

QString CommandDocument::argText(const QString& tag) const
{
    return arg_.firstChildElement(tag).text().trimmed();
}

QStringList childElementNames(const QDomElement& parent)
{
    QStringList names;
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        names.append(child.tagName());
    }
    return names;
}

namespace FileReference {

bool isMemory(const QString& reference)
{
    // Only the prefix decides, so a malformed block reference is refused by memoryBlock instead of
    // being taken for a file name.
    return reference.trimmed().startsWith(QLatin1String("MEM://"));
}

QByteArray read(const QString& reference)
{
    if (isMemory(reference)) {
        const MemoryBlock block = memoryBlock(reference);
        return QByteArray(block.address, static_cast<int>(block.length));
    }
    QFile file(reference);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(reference, file.errorString()));
    }
    return file.readAll();
}

QByteArray readText(const QString& reference)
{
    if (isMemory(reference)) {
        const MemoryBlock block = memoryBlock(reference);
        // The block may be larger than its text: "abc" and a NUL in a block of 256 gives 3 bytes.
        // Without a NUL the block length bounds the scan.
        return QByteArray(block.address,
                          static_cast<int>(qstrnlen(block.address, static_cast<uint>(block.length))));
    }
    return read(reference);
}

void write(const QString& reference, const QByteArray& reply)
{
    if (reference.trimmed().isEmpty()) {
        fail(QStringLiteral("the target file is empty"));
    }
    if (isMemory(reference)) {
        const MemoryBlock block = memoryBlock(reference);
        // One byte is kept for the NUL that readText stops at: a block of 256 bytes takes a reply
        // of 255, and one of 256 is refused before anything is copied.
        if (static_cast<quint64>(reply.size()) + 1 > block.length) {
            fail(QStringLiteral("a reply of %1 bytes does not fit the target block of %2 bytes")
                     .arg(reply.size())
                     .arg(block.length));
        }
        std::memcpy(block.address, reply.constData(), static_cast<size_t>(reply.size()));
        block.address[reply.size()] = '\0';
        return;
    }
    QSaveFile file(reference);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply) != reply.size() || !file.commit()) {
        fail(QStringLiteral("cannot write %1: %2").arg(reference, file.errorString()));
    }
}

} // namespace FileReference
