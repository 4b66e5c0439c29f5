// The flash plan driven directly: the image sizes it counts, the one overall
// percentage it makes of the engine's per-partition progress as the window's
// update page shows it, and the two jobs of the flash step it builds from the
// format mode and the load.
#include "Cmd/CmdWrapper.h"
#include "Cmd/FlashPlan.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "RunPages.h"
#include "XML/Parser/FlashXMLDataLoader.h"

#include <QDir>
#include <QDomDocument>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compared with the bar's style sheet as a whole string, so even a changed space, such as the
// leading one, fails expectShown().
const QString kProgressStyle = QStringLiteral(" QProgressBar::chunk{background-color: #448aff} QProgressBar "
                                              "{background-color: #96bbfa; text-align: center; "
                                              "border-radius: 0px}");

using Jobs = std::list<std::shared_ptr<CmdWrapper>>;

// The parts of a job's XML that the tests compare, copied out so that they outlive both the job
// and the DOM.
struct Document
{
    QString command;
    QString sourceFile;
    QString backupFolder;
    // An absent backup_folder and an empty one both read as empty text, so presence is recorded
    // separately.
    bool hasBackupFolder = false;
    QString action;
    // "name=image" for every pt of flash_list, in order.
    QStringList flashList;
};

// Renders the job to XML and parses it back, so the tests check the command as text and not the
// generator's state. QDom answers a missing child with a null element whose text is empty, so an
// absent element becomes an empty field.
Document read(const std::shared_ptr<CmdWrapper>& job)
{
    QDomDocument dom;
    dom.setContent(job->getCmdXMLGenerator()->toXMLString());
    const QDomElement root = dom.documentElement();
    const QDomElement arg = root.firstChildElement(QStringLiteral("arg"));
    Document document;
    document.command = root.firstChildElement(QStringLiteral("command")).text();
    document.sourceFile = arg.firstChildElement(QStringLiteral("source_file")).text();
    const QDomElement backup = arg.firstChildElement(QStringLiteral("backup_folder"));
    document.hasBackupFolder = !backup.isNull();
    document.backupFolder = backup.text();
    document.action = arg.firstChildElement(QStringLiteral("action")).text();
    const QDomElement list = arg.firstChildElement(QStringLiteral("flash_list"));
    for (QDomElement pt = list.firstChildElement(QStringLiteral("pt")); !pt.isNull();
         pt = pt.nextSiblingElement(QStringLiteral("pt"))) {
        // Plus binds tighter than the stream operator, so one joined string is appended for each
        // pt: name "boot" with its path as text gives "boot=" followed by that path.
        document.flashList << pt.attribute(QStringLiteral("name")) + QLatin1Char('=') + pt.text();
    }
    return document;
}

// The flash step of a run from its parsed load and format mode: each job list is a
// new plan, whose overall progress the window's update page shows.
class ShownPlan
{
public:
    explicit ShownPlan(MainWindow& window) : window_(window) {}

    FormatMode formatMode() const { return mode_; }
    void setFormatMode(FormatMode mode) { mode_ = mode; }
    void setLoad(const DownloadPartitionInfoList& partitions, const QString& scatterPath)
    {
        partitions_ = partitions;
        scatterPath_ = scatterPath;
    }
    Jobs jobs()
    {
        shown_ = std::make_shared<FlashPlan>(partitions_, mode_, scatterPath_);
        overallPercent_ = 0;
        return shown_->jobs([this](const FlashPlan::Progress& progress) {
            overallPercent_ = progress.percent;
            window_.runPages().showWriteProgress(progress.percent, progress.display);
        });
    }
    qint64 totalSize() const { return shown_ ? shown_->totalSize() : 0; }
    int overallPercent() const { return overallPercent_; }

private:
    MainWindow& window_;
    FormatMode mode_ = FormatMode::FullReset;
    DownloadPartitionInfoList partitions_;
    QString scatterPath_;
    std::shared_ptr<FlashPlan> shown_;
    int overallPercent_ = 0;
};

} // namespace

class PartitionWidgetTest : public QObject
{
    Q_OBJECT

    QDir appDir{QCoreApplication::applicationDirPath()};
    std::unique_ptr<QTemporaryDir> images;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ShownPlan> model;

    ShownPlan* plan() { return model.get(); }
    QProgressBar* bar() { return window->findChild<QProgressBar*>(QStringLiteral("progressBar_update")); }
    QString percentLabel()
    {
        return window->findChild<QLabel*>(QStringLiteral("label_percentage_update"))->text();
    }
    QString scatterPath() const { return images->filePath(QStringLiteral("scatter.xml")); }

    // A window whose update page shows the plan's progress, as a run's writeProgress reaches it.
    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        model = std::make_unique<ShownPlan>(*window);
    }

    // Announces a parsed load of "name=size" words (a size "-" names an image
    // that does not exist), as a run does once flash.xml is parsed.
    void announce(const QString& load)
    {
        images = std::make_unique<QTemporaryDir>();
        QVERIFY(images->isValid());
        FlashXMLDataLoader parsed;
        parsed.scatterFilePath = scatterPath();
        for (const QString& word : load.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            DownloadPartitionInfo partition;
            partition.enabled = true;
            partition.partitionName = word.section(QLatin1Char('='), 0, 0);
            partition.imageFile = images->filePath(partition.partitionName + QStringLiteral(".img"));
            const QString size = word.section(QLatin1Char('='), 1);
            if (size != QLatin1String("-")) {
                QVERIFY(Fixtures::writeFile(partition.imageFile, QByteArray(size.toInt(), 'x')));
            }
            parsed.partitions << partition;
        }
        model->setLoad(parsed.partitions, parsed.scatterFilePath);
    }

    // Hands "info|progress" reports to the flash job as the engine's progress.
    static void report(const Jobs& jobs, const QStringList& reports)
    {
        for (const QString& entry : reports) {
            // The entry is split at the bar: "p1 [1/3]|100" gives info "p1 [1/3]" and progress
            // 100, and "|0" gives an empty info. The slot is called directly and no event loop
            // runs before the comparisons, so the way from job to widgets has to be synchronous; a
            // queued connection would not have delivered yet.
            jobs.front()->slot_operation_progress(nullptr, entry.section(QLatin1Char('|'), 1).toUInt(), 0,
                                                  entry.section(QLatin1Char('|'), 0, 0));
        }
    }

    // Checks that the plan, the bar and the label agree on one percentage. A failing QCOMPARE
    // returns from this helper only, and the calling test goes on to its next statement.
    void expectShown(int percent, const QString& format)
    {
        QCOMPARE(plan()->overallPercent(), percent);
        QCOMPARE(bar()->value(), percent);
        QCOMPARE(bar()->format(), format);
        QCOMPARE(bar()->styleSheet(), kProgressStyle);
        QCOMPARE(percentLabel(), QString::number(percent) + QLatin1Char('%'));
    }

private slots:
    void cleanup()
    {
        model.reset();
        window.reset();
        images.reset();
    }

    void imageSizesCounted_data()
    {
        QTest::addColumn<QString>("load");
        QTest::addColumn<qint64>("total");
        QTest::newRow("every image") << "boot=1000 super=3000" << qint64(4000);
        QTest::newRow("an image that does not exist") << "boot=1000 vendor=-" << qint64(1000);
        // Listed means written (a full reset writes mid_sys whatever the catalog's policy), so it counts.
        QTest::newRow("mid_sys") << "boot=1000 mid_sys=500" << qint64(1500);
        QTest::newRow("nothing to count") << "boot=- super=0" << qint64(0);
    }

    // The flash job lists the whole load, and every listed image counts.
    void imageSizesCounted()
    {
        QFETCH(QString, load);
        QFETCH(qint64, total);
        openWindow();
        announce(load);
        const Jobs jobs = plan()->jobs();
        QCOMPARE(plan()->totalSize(), total);
        QStringList listed;
        for (const QString& word : load.split(QLatin1Char(' '))) {
            const QString name = word.section(QLatin1Char('='), 0, 0);
            listed << name + QLatin1Char('=') +
                          QDir::toNativeSeparators(images->filePath(name + QStringLiteral(".img")));
        }
        QCOMPARE(read(jobs.front()).flashList, listed);
    }

    void overallProgress_data()
    {
        QTest::addColumn<QString>("load");
        QTest::addColumn<QStringList>("reports"); // "info|progress"
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("format");

        const QString three = QStringLiteral("p1=100 p2=300 p3=600");
        QTest::newRow("third partition half written")
            << three << QStringList{"p1 [1/3]|100", "p2 [2/3]|100", "p3 [3/3]|50"} << 70 << "p3 50%";
        QTest::newRow("index 3 at 50 % without a name counts the first two finished")
            << three << QStringList{"p1 [1/3]|100", "p2 [2/3]|100", "[3|50"} << 40 << "[3 50%";
        QTest::newRow("first partition under way")
            << three << QStringList{"p1 [1/3]|0", "p1 [1/3]|50"} << 5 << "p1 50%";
        QTest::newRow("every partition written")
            << three << QStringList{"p1 [1/3]|100", "p2 [2/3]|100", "p3 [3/3]|100"} << 100 << "p3 100%";
        QTest::newRow("empty info keeps the percentage")
            << three << QStringList{"p1 [1/3]|100", "p2 [2/3]|50", "|0"} << 25 << "25%";
        QTest::newRow("empty info first") << three << QStringList{"|0"} << 0 << "0%";
        QTest::newRow("scatter-file starts again at 0")
            << three << QStringList{"p1 [1/3]|100", "scatter-file|0"} << 0 << "scatter-file 0%";
        // As the engine sends it: the scatter at 0 and 100, then the partitions.
        QTest::newRow("scatter-file is no finished partition")
            << three << QStringList{"scatter-file|0", "scatter-file|100", "p1 [1/3]|100", "p2 [2/3]|50"} << 25
            << "p2 50%";
        QTest::newRow("an image that does not exist counts nothing")
            << "p1=100 p2=- p3=300" << QStringList{"p1 [1/3]|100", "p2 [2/3]|100", "p3 [3/3]|50"} << 62
            << "p3 50%";
        QTest::newRow("total size 0")
            << "p1=- p2=0" << QStringList{"p1 [1/2]|100", "p2 [2/2]|50"} << 0 << "p2 50%";
        // Written, so counted: the bar moves while mid_sys is written, whatever the catalog's policy.
        QTest::newRow("mid_sys counts as written")
            << "mid_sys=500 p1=500" << QStringList{"mid_sys [1/2]|50"} << 25 << "mid_sys 50%";
        QTest::newRow("mid_sys written to its end")
            << "mid_sys=500 p1=500" << QStringList{"mid_sys [1/2]|100", "p1 [2/2]|50"} << 75 << "p1 50%";
        QTest::newRow("partition named in capitals")
            << "BOOT=400 super=600" << QStringList{"BOOT [1/2]|100", "super [2/2]|50"} << 70 << "super 50%";
    }

    void overallProgress()
    {
        QFETCH(QString, load);
        QFETCH(QStringList, reports);
        QFETCH(int, percent);
        QFETCH(QString, format);
        openWindow();
        announce(load);
        const Jobs jobs = plan()->jobs();
        report(jobs, reports);
        expectShown(percent, format);
    }

    // A later update in the same session (the wizard started again, another
    // load) counts only the partitions of its own run as finished.
    void aLaterRunCountsOnlyItsOwnPartitions()
    {
        openWindow();
        announce(QStringLiteral("a1=100 a2=300"));
        report(plan()->jobs(), {"a1 [1/2]|100", "a2 [2/2]|100"});
        expectShown(100, QStringLiteral("a2 100%"));

        announce(QStringLiteral("b1=500 b2=500"));
        report(plan()->jobs(), {"b1 [1/2]|100", "b2 [2/2]|50"});
        expectShown(75, QStringLiteral("b2 50%"));
    }

    void flashJobsFollowTheFormatMode_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<int>("formatMode");
        QTest::addColumn<QString>("command");
        const int fullReset = int(FormatMode::FullReset);
        const int keepUserData = int(FormatMode::KeepUserData);
        QTest::newRow("never chosen: full reset") << QList<int>{} << 1 << "CMD:FLASH-UPDATE";
        QTest::newRow("full reset") << QList<int>{fullReset} << 1 << "CMD:FLASH-UPDATE";
        QTest::newRow("user data kept") << QList<int>{fullReset, keepUserData} << 2 << "CMD:WRITE-PARTITIONS";
        QTest::newRow("full reset again")
            << QList<int>{fullReset, keepUserData, fullReset} << 1 << "CMD:FLASH-UPDATE";
    }

    void flashJobsFollowTheFormatMode()
    {
        QFETCH(QList<int>, modes);
        QFETCH(int, formatMode);
        QFETCH(QString, command);
        openWindow();
        announce(QStringLiteral("boot=100 mid_sys=200 userdata=-"));
        for (int mode : modes) {
            plan()->setFormatMode(FormatMode(mode));
        }
        QCOMPARE(int(plan()->formatMode()), formatMode);

        const Jobs jobs = plan()->jobs();
        QCOMPARE(int(jobs.size()), 2);
        const Document flash = read(jobs.front());
        QCOMPARE(flash.command, command);
        QCOMPARE(flash.sourceFile, QDir::toNativeSeparators(scatterPath()));
        QCOMPARE(flash.hasBackupFolder, formatMode == 1);
        if (formatMode == 1) {
            QCOMPARE(flash.backupFolder,
                     QDir::toNativeSeparators(appDir.absolutePath() + QStringLiteral("/BackupData")));
        }
        QCOMPARE(flash.flashList,
                 (QStringList{"boot=" + QDir::toNativeSeparators(images->filePath("boot.img")),
                              "mid_sys=" + QDir::toNativeSeparators(images->filePath("mid_sys.img")),
                              "userdata=" + QDir::toNativeSeparators(images->filePath("userdata.img"))}));

        const Document reboot = read(jobs.back());
        QCOMPARE(reboot.command, QStringLiteral("CMD:REBOOT"));
        QCOMPARE(reboot.action, QStringLiteral("DISCONNECT"));
        // The reboot's progress is not the flash step's.
        report({jobs.back()}, {"boot [1/1]|100"});
        QCOMPARE(bar()->value(), 0);
        QCOMPARE(plan()->overallPercent(), 0);
    }

    // A failed or cancelled load leaves nothing to flash.
    void aCancelledLoadLeavesNothingToFlash()
    {
        openWindow();
        announce(QStringLiteral("boot=100"));
        model->setLoad(DownloadPartitionInfoList(), QString());
        const Document flash = read(plan()->jobs().front());
        QCOMPARE(flash.flashList, QStringList());
        QCOMPARE(flash.sourceFile, QString());
        QCOMPARE(plan()->totalSize(), qint64(0));
    }
};

// Creates the application object before the test object, which widgets need and which appDir's
// initialiser relies on for the program's directory.
QTEST_MAIN(PartitionWidgetTest)
#include "test_gui_partition_widget.moc"
