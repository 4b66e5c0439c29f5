// Reading a prepared load: flash.xml, then the scatter file it names. The one
// parse of a load, for the window's loader thread and for the update run on the
// pool; it touches nothing but its own parsers, so any thread may run it.
#ifndef ORVO4_LOADPARSE_H
#define ORVO4_LOADPARSE_H

#include "XML/Parser/FlashXMLDataLoader.h"

#include <QString>

namespace LoadParse {

// flash.xml at result.flashXmlPath: result.scatterFilePath is set. False with the
// parser's words in error.
bool readFlashXml(FlashXMLDataLoader& result, QString& error);
// The scatter at result.scatterFilePath: platform, storage type and partitions.
bool readScatter(FlashXMLDataLoader& result, QString& error);
// Both, in that order, for the flash.xml at flashXmlPath (kept as given).
bool read(const QString& flashXmlPath, FlashXMLDataLoader& result, QString& error);

} // namespace LoadParse

#endif // ORVO4_LOADPARSE_H
