#include "ScatterPolicy.h"

#include "LoadPaths.h"
#include "XmlText.h"
#include "Utility/Logger.h"
#include "XML/Parser/Scramble.h"
#include "XML/Parser/XmlLimits.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

namespace {

QByteArray shown(const QString& path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit();
}

} // namespace

QString ScatterPolicy::defaultMidSysPolicy()
{
    return QStringLiteral("PROTECTED");
}

void ScatterPolicy::applyFormatRule(QDomDocument& scatter, FormatMode mode, const QString& midSysPolicy)
{
    const bool wipeUserData = mode == FormatMode::FullReset;
    const QString trueText = QStringLiteral("true");
    const QString falseText = QStringLiteral("false");
    const QDomNodeList partitions = scatter.elementsByTagName(QStringLiteral("partition_index"));
    for (int i = 0; i < partitions.count(); ++i) {
        QDomElement partition = partitions.at(i).toElement();
        const QString name = partition.firstChildElement(QStringLiteral("partition_name")).text();
        QDomElement isDownload = partition.firstChildElement(QStringLiteral("is_download"));
        if (name == QLatin1String("userdata")) {
            XmlText::set(isDownload, wipeUserData ? trueText : falseText);
        } else if (name == QLatin1String("mid_sys")) {
            XmlText::set(partition.firstChildElement(QStringLiteral("operation_type")),
                         midSysPolicy.isEmpty() ? defaultMidSysPolicy() : midSysPolicy);
            const bool download = midSysPolicy == QLatin1String("UPDATE") || wipeUserData;
            XmlText::set(isDownload, download ? trueText : falseText);
        }
    }
}

bool ScatterPolicy::prepareScatter(const QString& workingFolder, FormatMode mode, bool legacyPackage,
                                   const QString& midSysPolicy)
{
    const QDir loadFolder(LoadPaths::loadFolder(workingFolder));
    const bool plainPresent =
        !loadFolder.entryList({QStringLiteral("*scatter.xml")}, QDir::Files).isEmpty();
    const QString plainPath = LoadPaths::plainScatter(workingFolder);
    QDomDocument scatter;
    if (legacyPackage || plainPresent) {
        if (!loadXmlDocument(plainPath, scatter, false)) {
            return false;
        }
        applyFormatRule(scatter, mode, midSysPolicy);
        return saveXmlDocument(plainPath, scatter);
    }
    const QString scrambledPath = LoadPaths::scrambledScatter(workingFolder);
    if (!loadXmlDocument(scrambledPath, scatter, true)) {
        return false;
    }
    applyFormatRule(scatter, mode, midSysPolicy);
    return saveXmlDocument(plainPath, scatter) && scrambleFile(plainPath, scrambledPath);
}

bool ScatterPolicy::loadXmlDocument(const QString& path, QDomDocument& document, bool scrambled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE("cannot open %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    QByteArray content = file.readAll();
    // readAll() returns what it got before an error, so without this check a shortened file would
    // go on to the parser.
    if (file.error() != QFileDevice::NoError) {
        LOGE("cannot read %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    file.close();
    // Unscrambling comes first because the limits and the parser both work on XML text.
    if (scrambled) {
        content = Scramble::transformed(content);
    }
    QString refusal;
    // Checked before setContent(), so refused content never reaches the parser.
    if (!XmlLimits::acceptable(content, refusal)) {
        LOGE("%s is refused: %s", shown(path).constData(), refusal.toLocal8Bit().constData());
        return false;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(content, false, &message, &line, &column)) {
        if (scrambled) {
            LOGE("%s, error line: %d, error column: %d", message.toLocal8Bit().constData(), line, column);
        } else {
            LOGE("%s is not XML: %s, error line: %d, error column: %d", shown(path).constData(),
                 message.toLocal8Bit().constData(), line, column);
        }
        return false;
    }
    return true;
}

bool ScatterPolicy::saveXmlDocument(const QString& path, const QDomDocument& document)
{
    QFile file(path);
    // Truncates in place, so a failure further down can leave the file empty or cut short; the
    // caller must not go on with it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE("cannot write %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    const QByteArray content = document.toByteArray(1);
    // A short write counts as a failure, and flush() brings out errors that buffering would hide
    // until the file is closed.
    if (file.write(content) != content.size() || !file.flush()) {
        LOGE("cannot write %s: %s", shown(path).constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

bool ScatterPolicy::scrambleFile(const QString& plainPath, const QString& scrambledPath)
{
    QFile plain(plainPath);
    if (!plain.open(QIODevice::ReadOnly)) {
        LOGE("cannot open %s: %s", shown(plainPath).constData(), plain.errorString().toLocal8Bit().constData());
        return false;
    }
    const QByteArray content = plain.readAll();
    if (plain.error() != QFileDevice::NoError) {
        LOGE("cannot read %s: %s", shown(plainPath).constData(), plain.errorString().toLocal8Bit().constData());
        return false;
    }
    // Closed before the removal below, since Windows does not delete a file that is still open
    // this way.
    plain.close();
    // Replaced as a whole, so a failed write never leaves a scatter that is
    // neither the old one nor the new one, and the plain file is kept until then.
    QSaveFile scrambled(scrambledPath);
    // The same transform serves both directions: loadXmlDocument() applies it to unscramble. A
    // change to it must keep that property, or saved scatters could not be read again.
    const QByteArray result = Scramble::transformed(content);
    // If opening, writing or committing fails, QSaveFile drops its temporary file and the target
    // stays as it was.
    if (!scrambled.open(QIODevice::WriteOnly) || scrambled.write(result) != result.size() || !scrambled.commit()) {
        LOGE("cannot write %s: %s", shown(scrambledPath).constData(),
             scrambled.errorString().toLocal8Bit().constData());
        return false;
    }
    // Only a warning, because the scrambled file is already complete. The plain file left behind
    // makes the next prepareScatter() take the plain branch if its name ends in "scatter.xml".
    if (!QFile::remove(plainPath)) {
        LOGW("cannot delete %s after scrambling it", shown(plainPath).constData());
    }
    return true;
}
