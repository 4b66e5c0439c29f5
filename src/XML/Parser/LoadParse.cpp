#include "XML/Parser/LoadParse.h"

#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"

bool LoadParse::readFlashXml(FlashXMLDataLoader& result, QString& error)
{
    FlashXMLParser parser;
    if (!parser.parseXMLFile(result.flashXmlPath)) {
        error = parser.getErrorMsg();
        return false;
    }
    result.scatterFilePath = parser.getScatterFile();
    return true;
}

bool LoadParse::readScatter(FlashXMLDataLoader& result, QString& error)
{
    ScatterXMLParser parser;
    if (!parser.parseXMLFile(result.scatterFilePath)) {
        error = parser.getErrorMsg();
        return false;
    }
    result.platform = parser.getPlatform();
    result.storageType = parser.getStorageType();
    result.skipPtOperate = parser.isSkipPtOperate();
    result.partitions = parser.getPartitionList();
    return true;
}

bool LoadParse::read(const QString& flashXmlPath, FlashXMLDataLoader& result, QString& error)
{
    result = FlashXMLDataLoader();
    result.flashXmlPath = flashXmlPath;
    return readFlashXml(result, error) && readScatter(result, error);
}
