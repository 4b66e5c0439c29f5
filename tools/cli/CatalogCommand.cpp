// orvo4_cli catalog: checks a catalog, shows what it offers and what the store keeps of it.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"

#include "Catalog/JsonData.h"
#include "Package/PackageStore.h"

#include <QJsonArray>
#include <QVariant>

int catalogCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt)
{
    CommandLine line(
        QStringLiteral("catalog"), QStringLiteral("[options] [FILE|ADDRESS]"),
        QStringLiteral("Checks a firmware catalog and shows what it offers. Without an argument: "
                       "v1.json beside the program, else this build's catalog address."));
    line.parser().addPositionalArgument(QStringLiteral("source"),
                                        QStringLiteral("Catalog file or http(s) address."),
                                        QStringLiteral("[FILE|ADDRESS]"));
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    const QStringList positional = line.parser().positionalArguments();
    if (positional.size() > 1) {
        return line.usageError(QStringLiteral("one catalog at a time"));
    }
    const QString source = positional.isEmpty() ? CliSteps::defaultCatalogSource() : positional.first();
    line.report().insert(QStringLiteral("source"), source);
    QJsonObject root;
    const Ending result = CliSteps::loadCatalog(source, interrupt, root);
    if (!result.ok()) {
        return line.finish(result);
    }
    const JsonData catalog(root);
    const QJsonObject summary = CliSteps::describeCatalog(catalog);
    line.report().insert(QStringLiteral("catalog"), summary);
    QString text = QStringLiteral("catalog %1: valid\n").arg(source);
    for (auto it = summary.begin(); it != summary.end(); ++it) {
        const QJsonValue value = it.value();
        QString shown;
        if (value.isArray()) {
            for (const QJsonValue& item : value.toArray()) {
                shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + item.toString();
            }
        } else {
            shown = value.toVariant().toString();
        }
        text += QStringLiteral("  %1: %2\n").arg(it.key(), -16).arg(shown);
    }
    const QJsonObject store = CliSteps::describeStore(catalog, PackageStore::defaultFolder());
    line.report().insert(QStringLiteral("store"), store);
    const QString state = store.value(QStringLiteral("state")).toString();
    QString stored;
    if (state == QLatin1String("stored")) {
        stored = QStringLiteral("stored, %1").arg(store.value(QStringLiteral("path")).toString());
    } else if (state == QLatin1String("partial")) {
        stored = QStringLiteral("partly downloaded, %1 of %2 bytes in %3")
                     .arg(store.value(QStringLiteral("bytes")).toVariant().toLongLong())
                     .arg(catalog.packageSize())
                     .arg(store.value(QStringLiteral("path")).toString());
    } else if (state == QLatin1String("absent")) {
        stored = QStringLiteral("not stored (%1)").arg(store.value(QStringLiteral("folder")).toString());
    } else {
        stored = QStringLiteral("the store cannot keep it");
    }
    text += QStringLiteral("  %1: %2").arg(QStringLiteral("packageStore"), -16).arg(stored);
    return line.finish(result, text);
}
