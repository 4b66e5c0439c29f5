#include "SecureLinkLibrary.h"

#include "Utility/FileUtils.h"

#include <QDir>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex folderMutex;
QString folderOverride;

} // namespace

namespace SecureLinkLibrary {

QString path()
{
    QMutexLocker lock(&folderMutex);
    const QString folder = folderOverride.isEmpty() ? FileUtils::appDir() : folderOverride;
    return QDir(folder).filePath(QStringLiteral("SLA_Challenge"));
}

QFunctionPointer resolve(const char* symbol)
{
    return QLibrary::resolve(path(), symbol);
}

void setFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

} // namespace SecureLinkLibrary
