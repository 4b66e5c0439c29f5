// orvo4_packagetool: sample loads, firmware packages and catalogs for
// development, tests and benchmarks.
#include "CatalogWriter.h"
#include "ContainerWriter.h"
#include "SampleLoad.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// The parsers in sample() and pack() compare against their own literals, so a new or renamed
// option has to be changed here too.
const char* const kUsage =
    "usage:\n"
    "  orvo4_packagetool sample <folder> [--partitions N] [--image-size BYTES | --sizes name=bytes,...] [--seed S]\n"
    "  orvo4_packagetool pack <load folder> <output KXT...zip> [--legacy] [--version 1.0.3] [--stored]\n"
    "                         [--flag-encrypted name,...]\n"
    "  orvo4_packagetool catalog <package.zip> <url> [<url>...]\n";

// Exit code 2 stands for a wrong command line and 1, from fail(), for a run that went wrong, so
// scripts can tell them apart. Both write to stderr and leave stdout to results.
int usage(const QString& problem = QString())
{
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    }
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const QString& error)
{
    std::fprintf(stderr, "error: %s\n", qPrintable(error));
    return 1;
}

// Takes plain decimal bytes: 262144 and 0 pass, while 256K and -1 do not. value is overwritten
// even on failure, so the return value must be checked before using it.
bool parseSize(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= 0;
}

int sample(QStringList args)
{
    if (args.isEmpty()) {
        return usage();
    }
    const QString folder = args.takeFirst();
    SampleLoad::Options options;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        // Each option of this command takes a value, so the check can come before the name is
        // looked at. An unknown option in last place is therefore reported as lacking a value.
        if (args.isEmpty()) {
            return usage(QStringLiteral("%1 needs a value").arg(option));
        }
        const QString value = args.takeFirst();
        bool ok = true;
        if (option == QLatin1String("--partitions")) {
            options.partitions = value.toInt(&ok);
            ok = ok && options.partitions > 0;
        } else if (option == QLatin1String("--image-size")) {
            ok = parseSize(value, options.imageSize);
        } else if (option == QLatin1String("--sizes")) {
            // For example super=1048576,boot.img=0. A repeated name keeps its last size, and names
            // are not compared with the layout, so one that matches nothing has no effect.
            for (const QString& pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList parts = pair.split(QLatin1Char('='));
                qint64 size = 0;
                // Starting with ok keeps an earlier bad pair from being hidden by a later good
                // one.
                ok = ok && parts.size() == 2 && parseSize(parts[1], size);
                if (ok) {
                    options.sizes.insert(parts[0], size);
                }
            }
        } else if (option == QLatin1String("--seed")) {
            options.seed = value.toUInt(&ok);
        } else {
            return usage(QStringLiteral("unknown option %1").arg(option));
        }
        if (!ok) {
            return usage(QStringLiteral("bad value for %1: %2").arg(option, value));
        }
    }
    QString error;
    if (!SampleLoad::generate(folder, options, error)) {
        return fail(error);
    }
    QTextStream out(stdout);
    qint64 total = 0;
    // partitions() depends on the options alone, so this repeats the layout generate() has just
    // written. The total leaves out the agent and the description files; partitions without a file
    // add 0.
    for (const SampleLoad::Partition& partition : SampleLoad::partitions(options)) {
        total += partition.imageSize;
    }
    out << "sample load " << QDir(folder).absolutePath() << ": " << SampleLoad::partitions(options).size()
        << " partitions, " << total << " bytes of images\n";
    return 0;
}

int pack(QStringList args)
{
    // The two paths come first and are taken by position; options are recognized only after them.
    if (args.size() < 2) {
        return usage();
    }
    const QString loadFolder = args.takeFirst();
    const QString archive = args.takeFirst();
    ContainerWriter::Options options;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--legacy")) {
            options.legacy = true;
        } else if (option == QLatin1String("--stored")) {
            options.stored = true;
        } else if (option == QLatin1String("--version") && !args.isEmpty()) {
            options.version = args.takeFirst();
        } else if (option == QLatin1String("--flag-encrypted") && !args.isEmpty()) {
            const QStringList names = args.takeFirst().split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The set is replaced, not extended: if the option is given twice, the last list
            // counts.
            options.flaggedEncrypted = QSet<QString>(names.begin(), names.end());
        } else {
            return usage(QStringLiteral("unknown option or missing value: %1").arg(option));
        }
    }
    const ContainerWriter::Result result = ContainerWriter::pack(loadFolder, archive, options);
    if (!result.ok) {
        return fail(result.error);
    }
    QTextStream out(stdout);
    out << "container " << result.containerName << ' ' << result.containerSize << '\n';
    // The name comes last, so spaces in it do not shift the fields before it.
    for (const ContainerWriter::Entry& entry : result.entries) {
        out << "entry " << entry.offset << ' ' << entry.size << ' ' << entry.md5
            << (entry.scrambled ? " scrambled " : " plain ") << entry.name << '\n';
    }
    // QDir only makes the path absolute here; it does not need to name a folder.
    out << "archive " << QDir(archive).absolutePath() << '\n';
    out << "md5 " << result.archiveMd5 << '\n';
    out << "size " << result.archiveSize << '\n';
    return 0;
}

int catalog(QStringList args)
{
    if (args.size() < 2) {
        return usage();
    }
    const QString package = args.takeFirst();
    QString error;
    // With the package path taken off, args holds just the URLs, at least one of them, in the
    // order given.
    const QByteArray json = CatalogWriter::catalog(package, args, error);
    // An empty document is the only sign of failure; error is read in that case alone.
    if (json.isEmpty()) {
        return fail(error);
    }
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object has to exist before arguments() is called.
    QCoreApplication application(argc, argv);
    // mid(1) drops the program's own name, so the first element is the command.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("sample")) {
        return sample(args);
    }
    if (command == QLatin1String("pack")) {
        return pack(args);
    }
    if (command == QLatin1String("catalog")) {
        return catalog(args);
    }
    return usage(QStringLiteral("unknown command %1").arg(command));
}
