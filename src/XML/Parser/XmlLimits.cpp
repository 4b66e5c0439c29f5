/*
 * Reads the text once as a stream of tokens, tracking element depth, and refuses it at the first
 * document type or too deep element. Both public overloads only build a reader and share this one
 * loop.
 */
#include "XmlLimits.h"

#include <QXmlStreamReader>

namespace XmlLimits {

namespace {

// The stream reader is not recursive and stops at the document type before
// expanding anything.
bool acceptable(QXmlStreamReader& reader, QString& reason)
{
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            reason = QStringLiteral("the document declares a document type, which no load file or reply has");
            return false;
        case QXmlStreamReader::StartElement:
            // The root counts as level 1, so level 256 passes and level 257 is refused.
            if (++depth > kMaxDepth) {
                reason = QStringLiteral("elements nest deeper than %1 levels").arg(kMaxDepth);
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Malformed text also arrives here, because atEnd() turns true once the reader meets an error.
    return true;
}

} // namespace

bool acceptable(const QByteArray& content, QString& reason)
{
    QXmlStreamReader reader(content);
    return acceptable(reader, reason);
}

bool acceptable(const QString& content, QString& reason)
{
    QXmlStreamReader reader(content);
    return acceptable(reader, reason);
}

} // namespace XmlLimits
