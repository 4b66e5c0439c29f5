// The one rule for names from packages and load files: what every platform refuses,
// whatever platform it runs on, and the ordinary names that pass.
#include "Fixtures.h"

#include "Utility/PortablePath.h"

#include <QtTest>

namespace {

// Checks the name rules of PortablePath with table-driven QtTest cases. Each slot ending in _data
// fills the rows that the slot of the same name then receives one at a time. A row names its rule
// by a Door, which ruleOf turns into a PortablePath::Rule just before the call and doorName turns
// into a readable row label. Refusals are compared by a fragment of their text, and an empty
// fragment means the name must be accepted. Collision keys are compared only with each other, so
// their spelling stays free.
enum class Door
{
    ContainerEntry,
    ScatterImage,
    FlashXmlScatter
};

// The last enumerator leaves the switch by break, so the return after it covers every path.
// Without a default label, compilers that check switches over enums can point out an enumerator
// that has no case. A new door without a case would be tested under the flash.xml rule.
PortablePath::Rule ruleOf(Door door)
{
    switch (door) {
    case Door::ContainerEntry:
        return PortablePath::kContainerEntry;
    case Door::ScatterImage:
        return PortablePath::kScatterImage;
    case Door::FlashXmlScatter:
        break;
    }
    return PortablePath::kFlashXmlScatter;
}

// The results are string literals, so loops may keep the pointer and pass it to addRow for %s.
const char* doorName(Door door)
{
    switch (door) {
    case Door::ContainerEntry:
        return "container entry";
    case Door::ScatterImage:
        return "scatter image";
    case Door::FlashXmlScatter:
        break;
    }
    return "flash.xml scatter";
}

// The loops in refusal_data cross every shared name with this list. A door left out of it is
// tested only by the rows written out singly.
const Door kDoors[] = {Door::ContainerEntry, Door::ScatterImage, Door::FlashXmlScatter};

} // namespace

// The Door column and its QFETCH store the value through Qt's meta-type system, which needs this
// declaration. It has to stand at global scope, after the enum is complete.
Q_DECLARE_METATYPE(Door)

class TestPortablePath : public QObject
{
    Q_OBJECT

private slots:
    // reason: words of the refusal; empty for a name the rule accepts.
    void refusal_data()
    {
        // Each row must stream its values in this order and with these types. QtTest turns the
        // plain string literals into QString.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Door>("door");
        QTest::addColumn<QString>("reason");

        // Refused through every door, on every platform.
        for (const Fixtures::WindowsEscape& escape : Fixtures::windowsEscapes(QStringLiteral("boot.img"))) {
            for (const Door door : kDoors) {
                // addRow formats like printf and wants char pointers. The buffer behind qPrintable
                // lives until the end of the whole statement, long enough for the label.
                QTest::addRow("%s: %s", doorName(door), qPrintable(escape.label))
                    << escape.name << door << escape.reason;
            }
        }
        for (const Door door : kDoors) {
            const char* label = doorName(door);
            QTest::addRow("%s: the package's name", label) << "KXT07_v1.0.3_full.dat" << door << "";
            QTest::addRow("%s: in a folder", label) << "images/boot.img" << door << "";
            QTest::addRow("%s: Korean names", label) << QStringLiteral("이미지/부트 영역.img") << door << "";
            QTest::addRow("%s: a leading dot", label) << ".hidden" << door << "";
            QTest::addRow("%s: dots inside", label) << "a..b.img" << door << "";
            // Only a whole name before the extension counts as a device. Here that part is
            // nul_device, not nul.
            QTest::addRow("%s: a device name's letters inside a name", label)
                << "nul_device.img" << door << "";
            QTest::addRow("%s: CONSOLE is no device", label) << "CONSOLE" << door << "";
            // With the COM10 row this brackets the device numbers: 0 lies just below 1 to 9 and 10
            // just above.
            QTest::addRow("%s: COM0 is no device", label) << "COM0.img" << door << "";
            QTest::addRow("%s: COM10 is no device", label) << "COM10" << door << "";
            QTest::addRow("%s: a space inside", label) << "boot a.img" << door << "";
            QTest::addRow("%s: empty", label) << "" << door << "is empty";
            QTest::addRow("%s: a folder only", label) << "images/" << door << "no file name";
            // The last component is a dot, which stands for images itself, so the reason matches
            // that of a trailing slash.
            QTest::addRow("%s: the folder itself", label) << "images/." << door << "no file name";
            // A leading backslash is refused even for a scatter image, whose rule accepts one
            // between folders.
            QTest::addRow("%s: root backslash", label) << "\\boot.img" << door << "is an absolute path";
            // The hex escape ends at the dot because a dot is no hex digit. A letter from a to f
            // there would become part of the character.
            QTest::addRow("%s: control character 1", label)
                << "a\x01.img" << door << "control character U+0001";
            // 31 is the last code before the space, which is 32, and the message writes it as four
            // lower-case hex digits.
            QTest::addRow("%s: control character 31", label)
                << "a\x1f.img" << door << "control character U+001f";
            QTest::addRow("%s: a stream of a drive letter's length", label)
                << "ab:c" << door << "a data stream";
        }

        // Where the doors differ, as they did before the Windows kinds were added.
        QTest::newRow("container entry: backslash")
            << "images\\boot.img" << Door::ContainerEntry << "contains a backslash";
        QTest::newRow("scatter image: backslash") << "images\\boot.img" << Door::ScatterImage << "";
        QTest::newRow("container entry: folds inside")
            << "a/../boot.img" << Door::ContainerEntry << "climbs out";
        QTest::newRow("scatter image: folds inside") << "a/../boot.img" << Door::ScatterImage << "";
        // Counting depth, a gives 1, the first .. gives 0 and the second gives -1, which is
        // outside. One .. fewer ends at 0 and is accepted in the row before.
        QTest::newRow("scatter image: climbs out")
            << "a/../../boot.img" << Door::ScatterImage << "climbs out";
        QTest::newRow("scatter image: climbs out, backslash")
            << "a\\..\\..\\boot.img" << Door::ScatterImage << "climbs out";
        QTest::newRow("scatter image: ..") << ".." << Door::ScatterImage << "climbs out";
        QTest::newRow("flash.xml scatter: a sibling folder")
            << "../images/scatter.xml" << Door::FlashXmlScatter << "";
        // This rule lets a path climb, so .. fails for naming a folder and not for leaving one.
        QTest::newRow("flash.xml scatter: ..") << ".." << Door::FlashXmlScatter << "no file name";
        QTest::newRow("container entry: absolute")
            << "/tmp/boot.img" << Door::ContainerEntry << "is an absolute path";
        QTest::newRow("scatter image: absolute")
            << "/tmp/boot.img" << Door::ScatterImage << "is an absolute path";
        QTest::newRow("flash.xml scatter: absolute, as written")
            << "/elsewhere/../loads/scatter.xml" << Door::FlashXmlScatter << "";
        // Absolute paths pass this rule, yet each folder on the way is still checked: CON is not
        // the last component here.
        QTest::newRow("flash.xml scatter: absolute with a device name")
            << "/loads/CON/scatter.xml" << Door::FlashXmlScatter << "a device name on Windows";
        QTest::newRow("flash.xml scatter: slash then backslash is a network path")
            << "/\\server\\scatter.xml" << Door::FlashXmlScatter << "is a network path";
    }
    void refusal()
    {
        QFETCH(QString, name);
        QFETCH(Door, door);
        QFETCH(QString, reason);
        const QString refused = PortablePath::refusal(name, ruleOf(door));
        if (reason.isEmpty()) {
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        } else {
            // An accepted name gives an empty text, which contains no reason, so a missing refusal
            // fails here too.
            QVERIFY2(refused.contains(reason), qPrintable(refused));
        }
    }

    // One component, as a zip entry's file name or a name in the working folder's marker.
    void componentRefusal_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a container") << "KXT07_v1.0.3_full.dat"
                                     << "";
        QTest::newRow("Korean") << QStringLiteral("부트.img") << "";
        QTest::newRow("device name") << "CON.dat"
                                     << "a device name";
        // The spaces before the extension are ignored, so lpt2 followed by two spaces still counts
        // as lpt2.
        QTest::newRow("device name, spaces before the extension") << "lpt2  .dat"
                                                                  << "a device name";
        QTest::newRow("stream") << "KXT07.dat:evil.dat"
                                << "a data stream";
        // One letter before the colon can be a drive or a one-letter file with a stream, so the
        // reason names both.
        QTest::newRow("drive-relative") << "C:KXT07.dat"
                                        << "a drive or a data stream";
        QTest::newRow("trailing dot") << "KXT07.dat."
                                      << "ends in a dot";
        QTest::newRow("trailing space") << "KXT07.dat "
                                        << "ends in a dot or a space";
        QTest::newRow("slash") << "a/b"
                               << "which Windows refuses";
        QTest::newRow("backslash") << "a\\b"
                                   << "which Windows refuses";
        QTest::newRow("empty") << ""
                               << "is empty";
        QTest::newRow("newline") << "KXT\n.dat"
                                 << "control character U+000a";
    }
    void componentRefusal()
    {
        QFETCH(QString, component);
        QFETCH(QString, reason);
        const QString refused = PortablePath::componentRefusal(component);
        if (reason.isEmpty()) {
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        } else {
            QVERIFY2(refused.contains(reason), qPrintable(refused));
        }
    }

    void collisionKey_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("letter case") << "Images/Boot.IMG"
                                     << "images/boot.img" << true;
        QTest::newRow("a dot folder") << "images/./boot.img"
                                      << "images/boot.img" << true;
        QTest::newRow("either separator") << "images\\boot.img"
                                          << "images/boot.img" << true;
        QTest::newRow("Korean, same") << QStringLiteral("부트.img") << QStringLiteral("부트.img") << true;
        // The rows expecting false catch a key that is too coarse; one constant key for all names
        // would satisfy every row above.
        QTest::newRow("other names") << "boot_a.img"
                                     << "boot_b.img" << false;
        QTest::newRow("other folders") << "a/boot.img"
                                       << "b/boot.img" << false;
    }
    void collisionKey()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        // Only equality is fixed, so the form of the key can change without touching the rows.
        QCOMPARE(PortablePath::collisionKey(first) == PortablePath::collisionKey(second), same);
    }
};

// Runs the slots without an application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestPortablePath)
#include "test_portable_path.moc"
