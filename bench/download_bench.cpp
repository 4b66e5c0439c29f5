// Driver for bench/download_bench.sh: downloads one URL with FileDownloader, so the
// script can time it against curl. Prints the MD5 of the bytes written on standard error
// (standard output carries the log).
//
//   download_bench <url> <output file>

#include "Download/FileDownloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QString>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench <url> <output file>\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    // The downloader deletes its destination when it goes, so it writes beside the output.
    const QString partial = output + QStringLiteral(".part");

    int result = 1;
    {
        FileDownloader downloader;
        downloader.setUrlList(QJsonArray{url.toString()});
        downloader.setMinimumAllowedSpeed(0);
        downloader.setSpeedMonitoringTimeout(30000);
        QObject::connect(&downloader, &FileDownloader::signal_download_finished,
                         [&](bool success, QString& message, QString filePath) {
                             if (success && QFile::rename(filePath, output)) {
                                 std::fprintf(stderr, "%s\n", qPrintable(downloader.md5Hex()));
                                 result = 0;
                             } else {
                                 std::fprintf(stderr, "download failed: %s\n", qUtf8Printable(message));
                             }
                             QCoreApplication::quit();
                         });
        QFile::remove(output);
        // Started from the loop, so that even an immediate report finds the loop running.
        QMetaObject::invokeMethod(
            &application, [&] { downloader.start(url, partial); }, Qt::QueuedConnection);
        application.exec();
    }
    return result;
}
