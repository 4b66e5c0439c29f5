// What a load file or device reply may hold before it is handed to Qt's DOM,
// which cannot be told to stop: it expands internal entities without bound
// (a 110 KB file declaring one 50 KB entity used 20000 times becomes 1 GB of
// text) and builds, prints and frees trees recursively (some 7000 nested
// elements overflow the stack).
#ifndef ORVO4_XMLLIMITS_H
#define ORVO4_XMLLIMITS_H

#include <QByteArray>
#include <QString>

namespace XmlLimits {

// Far more than any of our formats nests (the scatter nests four levels).
constexpr int kMaxDepth = 256;

// False, with the reason, when the text declares a document type (none of our
// formats has one; that is where entities are declared) or nests elements
// deeper than kMaxDepth. Text that is not well formed passes, so that the DOM
// reports it as it always has.
bool acceptable(const QByteArray& content, QString& reason);
bool acceptable(const QString& content, QString& reason);

} // namespace XmlLimits

#endif // ORVO4_XMLLIMITS_H
