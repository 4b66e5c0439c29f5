/*
 * Makes the load result types known by name, which Qt needs to copy queued signal arguments.
 */
#include "FlashXMLDataLoader.h"

void registerLoadMetaTypes()
{
    qRegisterMetaType<FlashXMLDataLoader>("FlashXMLDataLoader");
    qRegisterMetaType<DownloadPartitionInfoList>("DownloadPartitionInfoList");
}
