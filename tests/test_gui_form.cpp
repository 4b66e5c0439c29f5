// The main window's form: the widget tree, its names, looks and pictures, the
// initial pages and what retranslation resets.
#include "LabelFontScaling.h"
#include "Ui_MainWindow.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtTest>

namespace {

// The family as the form requests it. It is compared through QString::fromUtf8, so the source file
// has to stay UTF-8 for the bytes to match.
const char* const kFormFamily = "맑은 고딕";

// Object names that Qt gives to the internals of its own widgets.
bool isQtInternal(const QString& name)
{
    // Qt reuses names such as qt_scrollarea_viewport in each scrolling widget, so these would
    // break the uniqueness check in objectNamesAreUniqueAndFindable. A form widget given either
    // prefix would escape that check as well.
    return name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1Char('_'));
}

} // namespace

// A window with one slot named after a form widget, to see the form wire it by name.
class NamedSlotWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Counts calls rather than setting a flag, so slotsAreConnectedByName can tell one connection
    // from two: a slot wired twice would leave 2 here after a single click.
    int gotoFirstClicks = 0;

private slots:
    // The name is the wiring: "on_", then the object name button_goto_first, then the signal
    // clicked. It has to be a slot in a Q_OBJECT class, because the match is made through the
    // meta-object. Renaming any part silently drops the connection.
    void on_button_goto_first_clicked() { ++gotoFirstClicks; }
};

// Checks one built form against tables of expected values. Qt Test calls initTestCase first, then
// the private slots in declaration order, and runs a test once for each row of its _data partner.
// Most tests read the shared window, so a test that changes it must put it back. Those that need
// another starting state, a named slot or scaled fonts build a window of their own.
class FormTest : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    // Holds plain pointers to widgets that belong to window, so they are usable only after
    // initTestCase has run setupUi and while window lives.
    Ui_MainWindow ui;

    // Searches the whole tree below the window by name and by type. A widget that exists but is
    // not a T gives null too, so widget<QLabel>() also checks the class. Callers must test the
    // result before using it.
    template <class T = QWidget> T* widget(const QString& name) const
    {
        T* found = window.findChild<T*>(name);
        if (!found) {
            // A failed QVERIFY(found) prints only the expression, so the missing name is reported
            // here.
            qWarning("no widget named %s", qPrintable(name));
        }
        return found;
    }

private slots:
    // Runs once, not before each test, so whatever a test leaves in the window is what the next
    // one sees.
    void initTestCase() { ui.setupUi(&window); }

    void windowSetup_data()
    {
        QTest::addColumn<QString>("presetName");
        QTest::addColumn<QString>("expectedName");
        // The form supplies "MainWindow" only when the window has no object name yet; the second
        // row shows that a name already set survives.
        QTest::newRow("unnamed window") << QString() << QStringLiteral("MainWindow");
        QTest::newRow("named window keeps its name") << QStringLiteral("Other") << QStringLiteral("Other");
    }

    void windowSetup()
    {
        QFETCH(QString, presetName);
        QFETCH(QString, expectedName);
        QMainWindow fresh;
        // Must come before setupUi, which looks at the name while it builds. Set afterwards, the
        // name would simply overwrite the form's choice and the rows would prove nothing about it.
        fresh.setObjectName(presetName);
        Ui_MainWindow freshUi;
        freshUi.setupUi(&fresh);
        QCOMPARE(fresh.objectName(), expectedName);
        // The same 900 by 620 as the rectangle of stackedWidget in tree_data, so the outer stack
        // fills the window exactly. Change both together.
        QCOMPARE(fresh.size(), QSize(900, 620));
        QCOMPARE(fresh.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(fresh.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(fresh.centralWidget(), freshUi.centralwidget);
        // The title does not follow the object name: the row named "Other" still expects
        // "MainWindow".
        QCOMPARE(fresh.windowTitle(), QStringLiteral("MainWindow"));
    }

    void tree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry"); // a null rectangle: placed by a layout
        QTest::addColumn<int>("pointSize");  // 0: no font of its own, inherited
        QTest::addColumn<int>("weight");

        // Taken from QFont instead of written as numbers, because Qt 5 and Qt 6 put weights on
        // different scales. Stored as int to match the column type.
        const int bold = QFont::Bold;
        const int normal = QFont::Normal;
        // Streams the values in the order of the addColumn calls above, which Qt Test requires
        // along with matching types. The QRect parameter lets rows pass {x, y, width, height}. The
        // widget name doubles as the row's tag, so a failure names the widget.
        auto row = [](const char* name, const char* className, const char* parentName, QRect geometry,
                      int pointSize, int weight) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                                << QString::fromLatin1(parentName) << geometry << pointSize << weight;
        };
        row("stackedWidget", "QStackedWidget", "centralwidget", {0, 0, 900, 620}, 16, normal);
        // Rectangles are relative to the parent widget. This one is centred on the 900 wide page:
        // 60 + 780 leaves 60 on the right. The start button below is centred too: 270 + 360 + 270
        // = 900.
        row("label_title_select_language", "QLabel", "SelectLanguagePage", {60, 250, 780, 91}, 42, bold);
        row("button_start_select_language", "QPushButton", "SelectLanguagePage", {270, 410, 360, 70}, 34,
            bold);
        row("comboBox_select_language", "QComboBox", "SelectLanguagePage", {760, 570, 120, 30}, 10, normal);
        row("label_program_version_select_language", "QLabel", "SelectLanguagePage", {10, 592, 200, 24}, 12,
            normal);
        row("tabWidget", "QTabWidget", "SelectLanguagePage", {350, 500, 200, 60}, 0, 0);
        row("label_step2_text_firmware_info", "QLabel", "MainStackPage", {84, 86, 140, 30}, 14, bold);
        row("label_step4_text_connect_device", "QLabel", "MainStackPage", {370, 86, 160, 30}, 14, bold);
        row("label_step6_complete", "QLabel", "MainStackPage", {722, 30, 48, 48}, 0, 0);
        // The line meets the step icon in the row above: it starts at 622 and is 100 wide, so it
        // ends at 722, where label_step6_complete begins. Moving one means moving the other.
        row("line_5", "QFrame", "MainStackPage", {622, 30, 100, 48}, 0, 0);
        // Sizes are compared exactly, so rounding this one to 900 by 450 fails the row.
        row("stackedWidget_main", "QStackedWidget", "MainStackPage", {0, 130, 901, 451}, 0, 0);
        row("label_11", "QLabel", "frame_select_device", {20, 30, 800, 36}, 18, bold);
        row("stackedWidget_select_device", "QStackedWidget", "frame_select_device", {0, 76, 840, 304}, 0, 0);
        row("label_12", "QLabel", "widget_5", {0, 0, 280, 230}, 0, 0);
        // Starts at y 230, right where the 230 high picture label_12 ends in the same card.
        row("label_14", "QLabel", "widget_5", {0, 230, 280, 34}, 16, bold);
        row("button_next_device_orvo3_2", "QPushButton", "widget_12", {150, 124, 20, 60}, 0, 0);
        row("label_24", "QLabel", "widget_13", {40, 0, 130, 230}, 0, 0);
        row("widget_14", "QWidget", "page_orvo2lite", {20, 0, 170, 270}, 0, 0);
        row("button_previous_device_pelta10", "QPushButton", "page_pelta10", {20, 124, 20, 60}, 0, 0);
        row("label_52", "QLabel", "widget_10", {0, 0, 280, 230}, 0, 0);
        row("button_next_select_device", "QPushButton", "page_select_device", {30, 390, 840, 60}, 24, bold);
        row("button_previous_firmware_info_2", "QPushButton", "page_firmware_info", {30, 390, 415, 60}, 24,
            bold);
        row("button_release_note_firmware_info", "QPushButton", "frame_firmware_info_2", {700, 322, 120, 34},
            12, normal);
        row("label_firmware_text_firmware_info", "QLabel", "widget_15", {0, 0, 260, 32}, 16, bold);
        row("widget", "QWidget", "frame_firmware_info_2", {240, 290, 360, 50}, 0, 0);
        // Its position comes from horizontalLayout, which makes it depend on style and font
        // metrics, so the null rectangle leaves it out. The font is still checked, since the point
        // size is 14.
        row("checkBox_format_firmware_info", "QCheckBox", "widget", QRect(), 14, normal);
        row("stackedWidget_download_2", "QStackedWidget", "page_download_file", {30, 0, 840, 380}, 0, 0);
        row("label_remainingTime_download", "QLabel", "page_download_2", {489, 300, 281, 41}, 11, normal);
        row("label_fwVersion_download", "QLabel", "page_download_2", {20, 110, 800, 36}, 11, bold);
        // Centred in the 840 wide stackedWidget_download_2 that holds its page: 70 + 700 + 70 =
        // 840.
        row("progressBar_unzip_2", "QProgressBar", "page_unzip_2", {70, 260, 700, 30}, 10, normal);
        row("label_info_connect_device_2", "QLabel", "frame", {20, 10, 800, 81}, 18, bold);
        row("label_text_cm_conn_error_ts", "QLabel", "page_request_connection", {20, 380, 800, 41}, 10,
            normal);
        row("label_image_device_connected", "QLabel", "frame_2", {315, 100, 210, 180}, 0, 0);
        row("button_update_device_connected", "QPushButton", "page_device_connected", {0, 390, 840, 60}, 24,
            bold);
        row("progressBar_update", "QProgressBar", "page_update_2", {70, 260, 700, 30}, 10, normal);
        row("label_percentage_update", "QLabel", "page_update_2", {360, 300, 120, 30}, 11, normal);
        row("button_quit_program", "QPushButton", "page_update_complete", {679, 390, 190, 40}, 16, bold);
        row("stackedWidget_complete_2", "QStackedWidget", "frame_17", {0, 66, 840, 294}, 0, 0);
        row("label_update_complete_info", "QLabel", "page_install_info_4", {120, 130, 600, 80}, 13, normal);
        row("button_next_install_info_3", "QPushButton", "widget_16", {35, 0, 20, 60}, 0, 0);
        row("label_19", "QLabel", "widget_18", {0, 91, 90, 26}, 12, bold);
    }

    void tree()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(int, pointSize);
        QFETCH(int, weight);

        QWidget* found = widget(name);
        // QVERIFY returns from the test function when it fails, so the lines below run only with a
        // non-null pointer.
        QVERIFY(found);
        // Compares the exact class, not an ancestor: a widget promoted to a QLabel subclass that
        // has Q_OBJECT would fail a "QLabel" row.
        QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
        QVERIFY(found->parentWidget());
        QCOMPARE(found->parentWidget()->objectName(), parentName);
        // QRect::isNull is true only when width and height are both 0, so a real widget at {0, 0,
        // 900, 620} is still compared.
        if (!geometry.isNull()) {
            QCOMPARE(found->geometry(), geometry);
        }
        // A point size of 0 skips family and weight too, so the 0 given as weight in those rows is
        // never compared.
        if (pointSize > 0) {
            // QFont::family returns the family that was asked for, not the substitute found by the
            // system, so this holds on a machine without the Korean font.
            QCOMPARE(found->font().family(), QString::fromUtf8(kFormFamily));
            QCOMPARE(found->font().pointSize(), pointSize);
            QCOMPARE(found->font().weight(), weight);
        }
    }

    void pageOrder_data()
    {
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QStringList>("pages");
        // A plain literal fits the QString column because Qt Test converts const char* to QString,
        // reading it as UTF-8. The Korean texts in retranslateResets_data rely on the same
        // conversion.
        QTest::newRow("window") << "stackedWidget" << QStringList{"SelectLanguagePage", "MainStackPage"};
        QTest::newRow("wizard") << "stackedWidget_main"
                                << QStringList{"page_select_device", "page_firmware_info",
                                               "page_download_file", "page_connect_device_2",
                                               "page_update_start",  "page_update_complete"};
        QTest::newRow("models") << "stackedWidget_select_device"
                                << QStringList{"page_orvo3", "page_orvo2",   "page_orvo2lite",
                                               "page_orvo",  "page_pelta10", "page_quillbox"};
        QTest::newRow("download") << "stackedWidget_download_2"
                                  << QStringList{"page_download_2", "page_unzip_2"};
        QTest::newRow("connect") << "stackedWidget_connect_device"
                                 << QStringList{"page_request_connection", "page_device_connected"};
        // A one-page stack is listed so that adding a page to it shows up as a changed count.
        QTest::newRow("update") << "stackedWidget_download_4" << QStringList{"page_update_2"};
        QTest::newRow("complete") << "stackedWidget_complete_2"
                                  << QStringList{"page_install_info_4", "page_install_info_5",
                                                 "page_install_info_6"};
    }

    // The wizard switches pages by index, so the order is part of the interface.
    void pageOrder()
    {
        QFETCH(QString, stack);
        QFETCH(QStringList, pages);
        auto* stacked = widget<QStackedWidget>(stack);
        QVERIFY(stacked);
        // The count comes first: it catches an extra page at the end, which the loop would not
        // reach, and it keeps widget(index) from returning null for a missing one.
        QCOMPARE(stacked->count(), pages.size());
        for (int index = 0; index < pages.size(); ++index) {
            QCOMPARE(stacked->widget(index)->objectName(), pages.at(index));
        }
        // Each stack must open on its first page. Nothing in this class switches a page of the
        // shared window, so this is the index the form itself set.
        QCOMPARE(stacked->currentIndex(), 0);
    }

    void objectNamesAreUniqueAndFindable()
    {
        QSet<QString> seen;
        // Asks for QObject, not QWidget, so layouts are covered as well. The search goes through
        // all levels below the window.
        const QList<QObject*> objects = window.findChildren<QObject*>();
        for (QObject* object : objects) {
            const QString name = object->objectName();
            if (name.isEmpty() || isQtInternal(name)) {
                continue;
            }
            // Two objects with one name would make findChild return just one of them, and the
            // tests that look up by name could silently check the wrong one. The message carries
            // the repeated name.
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.insert(name);
            QCOMPARE(window.findChild<QObject*>(name), object);
        }
        // Shows that the walk really reached a layout, and that the set is not empty, in which
        // case the loop would have passed without checking anything.
        QVERIFY(seen.contains(QStringLiteral("horizontalLayout")));
        // Here widget is the form's member of that name, not the lookup template of this class.
        QCOMPARE(ui.widget->layout(), ui.horizontalLayout);
        // The layout only places the check box. Its parent is still the widget that carries the
        // layout, as the tree_data row expects.
        QCOMPARE(ui.horizontalLayout->indexOf(ui.checkBox_format_firmware_info), 0);
    }

    void handlerTargets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("signal");
        for (const char* button :
             {"button_start_select_language", "button_next_select_device",
              "button_previous_device_orvo2lite_2", "button_next_device_orvo3_2",
              "button_previous_device_orvo2lite_3", "button_previous_firmware_info_2",
              "button_release_note_firmware_info", "button_next_firmware_info_2",
              "button_update_device_connected", "button_quit_program", "button_goto_first"}) {
            // The wrapping in QByteArray is needed: a bare literal would be turned into a QString
            // and not fit the column. The text must be a normalized signature, with types only.
            // "clicked()" exists beside "clicked(bool)" because the argument has a default.
            QTest::newRow(button) << QString::fromLatin1(button) << QByteArray("clicked()");
        }
        QTest::newRow("language") << "comboBox_select_language" << QByteArray("activated(int)");
        QTest::newRow("format") << "checkBox_format_firmware_info" << QByteArray("stateChanged(int)");
        QTest::newRow("steps") << "stackedWidget_main" << QByteArray("currentChanged(int)");
    }

    // The window's handlers are found by "on_<name>_<signal>"; a renamed widget loses its handler.
    void handlerTargets()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, signal);
        QWidget* found = widget(name);
        QVERIFY(found);
        // The lookup includes base classes, which matters because clicked is declared in
        // QAbstractButton, not QPushButton. It gives -1 when the signal is absent. This proves
        // that a handler could attach; slotsAreConnectedByName proves that setupUi does attach
        // one.
        QVERIFY(found->metaObject()->indexOfSignal(signal.constData()) >= 0);
    }

    void slotsAreConnectedByName()
    {
        // The shared window is a plain QMainWindow without such a slot, so a separate window is
        // built. The slot has to exist when setupUi runs, because that is when names are matched.
        NamedSlotWindow named;
        Ui_MainWindow namedUi;
        namedUi.setupUi(&named);
        // click() emits the signal at once and the connection is direct, so the count can be read
        // on the next line without an event loop. A disabled button would ignore the call.
        namedUi.button_goto_first->click();
        QCOMPARE(named.gotoFirstClicks, 1);
    }

    void styleSheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("styleSheet");
        // The literals are joined by the compiler, so the breaks inside them carry no meaning
        // while each \n and space does. The text is compared as stored, not as parsed: a sheet
        // that looks the same but is spaced differently fails.
        QTest::newRow("primary button")
            << "button_start_select_language"
            << "QPushButton {\nbackground-color:#4200ea;\ncolor:#ffffff;\nborder-radius: "
               "4px;\n}\nQPushButton:pressed {\nbackground-color:#2a0096;\ncolor:#ffffff;"
               "\nborder-radius: 4px;\n}";
        QTest::newRow("grey button")
            << "button_goto_first"
            << "QPushButton {\nbackground-color:#89898d;\ncolor:#ffffff;\nborder-radius: "
               "4px;\n}\nQPushButton:pressed {\nbackground-color:#5f5f62;\ncolor:#ffffff;\n"
               "border-radius: 4px;\n}";
        QTest::newRow("right arrow")
            << "button_next_device_orvo2"
            << "QPushButton {\nborder-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_right_nor.png)"
               ";\nbackground-repeat:no-repeat;\n}\nQPushButton:pressed {\nborder-image:url(:/"
               "new/prefix1/ruv-06/xxxhdpi/btn_right_press.png);\nbackground-repeat:no-repeat;"
               "\n}\n";
        QTest::newRow("left arrow")
            << "button_previous_install_info_5"
            << "QPushButton {\nborder-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_left_nor.png);"
               "\nbackground-repeat:no-repeat;\n}\nQPushButton:pressed {\nborder-image:url(:/"
               "new/prefix1/ruv-06/xxxhdpi/btn_left_press.png);\nbackground-repeat:no-repeat;\n"
               "}\n";
        QTest::newRow("line button")
            << "button_release_note_firmware_info"
            << "QPushButton {\ncolor:#686868;\nborder-image:url(:/new/prefix1/ruv-06/xxxhdpi/"
               "btn_line_nor.png);\n}\nQPushButton:pressed {\ncolor:#686868;\nborder-image:"
               "url(:/new/prefix1/ruv-06/xxxhdpi/btn_line_press.png);\n}";
        QTest::newRow("button with disabled look")
            << "button_update_device_connected"
            << "QPushButton {\nbackground-color:#4200ea;\ncolor:#ffffff;\nborder-radius: "
               "4px;\n}\nQPushButton:pressed "
               "{\nbackground-color:#2a0096;\ncolor:#ffffff;\nborder-radius: 4px;\n}\nQPushButton:disabled "
               "{\n"
               "background-color:gray;\ncolor:#ffffff;\nborder-radius: 4px;\n}";
        QTest::newRow("download bar")
            << "progressBar_download_2"
            << "QProgressBar {\nbackground-color:#96bbfa;\nborder-style: none;\n}\n\n"
               "QProgressBar::chunk{\nbackground-color:#448aff;\nborder-style: none;\n}";
        QTest::newRow("update bar")
            << "progressBar_update"
            << "QProgressBar\n{ border-radius: 0px;\ntext-align: center;\nbackground-color: "
               "#96bbfa}\nQProgressBar::Chunk\n{\nbackground-color: #448aff;\n}\t";
        QTest::newRow("language box") << "comboBox_select_language"
                                      << "QComboBox {\nborder: none;\nborder-bottom: 1px solid "
                                         "#000000;\nbackground-color: rgba(255, 255, 255, "
                                         "0);\ncolor: #000000;\n}\nQComboBox:focus {\n    color: #000000;\n  "
                                         "  background-color: rgba(255, 255, "
                                         "255, 0);\n}\nQComboBox:!focus {\n    color: #000000;\n}\nQComboBox "
                                         "down-arrow {\nimage: url(:/new/"
                                         "prefix1/ruv-06/combo_arrow.svg);\nwidth: 10px;\nheight: "
                                         "10px;\n}\nQComboBox QAbstractItemView { \n"
                                         "color: #000000; \nselection-color: #000000;\n}\nQComboBox:pressed "
                                         "{\n    color: #000000; \n}\n"
                                         "QComboBox:!editable {\n    color: #000000; \n}\n";
        QTest::newRow("wizard background") << "MainStackPage"
                                           << "background-color:#f2f3f9";
        QTest::newRow("spaced white panel") << "frame_2"
                                            << "background-color: #ffffff";
        QTest::newRow("percentage colour kept verbatim") << "label_percentage_update"
                                                         << "color:f000000";
        // A null QString compares equal to an empty one, so this row passes for a widget that
        // never had a sheet set.
        QTest::newRow("unstyled model card") << "widget_5" << QString();
    }

    void styleSheets()
    {
        QFETCH(QString, name);
        QFETCH(QString, styleSheet);
        QWidget* found = widget(name);
        QVERIFY(found);
        // styleSheet() returns only what was set on this widget. Rules that reach it from a parent
        // do not appear, so an unstyled widget inside a styled page still reads as empty.
        QCOMPARE(found->styleSheet(), styleSheet);
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("picture");
        // Pairs of object name and file stem. The loop below builds the full path, so "label_13"
        // with "img_sel" expects ":/new/prefix1/ruv-06/xxxhdpi/img_sel.png". Several labels may
        // share a picture.
        const char* const rows[][2] = {
            {"label_bg_select_language", "bg_intro"},
            {"label_kelvra_select_language", "img_kelvra"},
            {"label_step2_firmware_info", "step_1_sel"},
            {"label_step3_download", "step_2_nor"},
            {"label_step4_connect_device", "step_3_nor"},
            {"label_step5_update", "step_4_nor"},
            {"label_step6_complete", "step_5_nor"},
            {"label_13", "img_sel"},
            {"label_12", "img_orvo4"},
            {"label_26", "img_sel"},
            {"label_27", "img_orvo2"},
            {"label_21", "img_orvo2lite_left"},
            {"label_22", "img_overlay_right"},
            {"label_24", "img_orvo3_right"},
            {"label_25", "img_overlay_left"},
            {"label_32", "img_sel"},
            {"label_33", "img_orvo2lite"},
            {"label_28", "img_orvo2_right"},
            {"label_29", "img_overlay_left"},
            {"label_40", "img_sel"},
            {"label_41", "img_orvo"},
            {"label_43", "img_sel"},
            {"label_49", "img_pelta10"},
            {"label_51", "img_sel"},
            {"label_52", "img_quillbox"},
            {"label_png_connect_device", "img_orvo4_r2"},
            {"label_image_device_connected", "img_orvo4"},
            {"label_install_info_image_4", "img_orvo_02"},
            {"label_install_info_image_5", "img_orvo_03"},
        };
        for (const auto& row : rows) {
            QTest::newRow(row[0])
                << QString::fromLatin1(row[0])
                << QStringLiteral(":/new/prefix1/ruv-06/xxxhdpi/%1.png").arg(QLatin1String(row[1]));
        }
    }

    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(QString, picture);
        // One file stands for the whole set. Without it every row is skipped; with it, a different
        // picture that is missing counts as a failure.
        if (!QFile::exists(QStringLiteral(":/new/prefix1/ruv-06/xxxhdpi/bg_intro.png"))) {
            QSKIP("the pictures are not drawn yet");
        }
        auto* label = widget<QLabel>(name);
        QVERIFY(label);
        // With scaled contents the label stretches the picture only when painting, and the stored
        // pixmap keeps its own size. That is why it can be compared with the file below.
        QVERIFY(label->hasScaledContents());
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        // Needed before the comparison: if the file were missing, both sides would be null images,
        // which compare equal, and the row would pass.
        QVERIFY(!shown.isNull());
        // QPixmap has no equality operator, so both sides are compared as images.
        QCOMPARE(shown.toImage(), QPixmap(picture).toImage());
    }

    void initialState()
    {
        // QTabWidget reports -1 when it has no tabs, so the form's tab widget must be empty.
        QCOMPARE(ui.tabWidget->currentIndex(), -1);
        QVERIFY(ui.tabWidget->documentMode());
        QVERIFY(ui.tabWidget->isMovable());
        QCOMPARE(ui.checkBox_format_firmware_info->checkState(), Qt::Checked);
        QCOMPARE(ui.comboBox_select_language->count(), 2);
        // The order matters to a handler of activated(int), which receives the index: 0 for
        // Korean, 1 for English.
        QCOMPARE(ui.comboBox_select_language->itemText(0), QStringLiteral("한국어"));
        QCOMPARE(ui.comboBox_select_language->itemText(1), QStringLiteral("English"));
        QCOMPARE(ui.label_info_connect_device_2->textFormat(), Qt::RichText);
        QCOMPARE(ui.progressBar_update->format(), QStringLiteral("%p%"));
        QVERIFY(!ui.progressBar_update->isTextVisible());
    }

    // The palette is written for every colour group, so a disabled bar keeps it.
    void updateBarPalette_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("active") << int(QPalette::Active);
        QTest::newRow("inactive") << int(QPalette::Inactive);
        QTest::newRow("disabled") << int(QPalette::Disabled);
    }

    void updateBarPalette()
    {
        QFETCH(int, group);
        // The group travels through the table as an int and is turned back into the enum here.
        const auto colourGroup = QPalette::ColorGroup(group);
        const QPalette palette = ui.progressBar_update->palette();
        // The same colour as #96bbfa in the "update bar" row of styleSheets_data. The form states
        // it in both the sheet and the palette, so a new colour has to be changed in both places.
        const QColor barBlue(0x96, 0xbb, 0xfa);
        QCOMPARE(palette.color(colourGroup, QPalette::Button), barBlue);
        QCOMPARE(palette.color(colourGroup, QPalette::Base), barBlue);
        QCOMPARE(palette.color(colourGroup, QPalette::Window), barBlue);
        QCOMPARE(palette.color(colourGroup, QPalette::AlternateBase), QColor(0x55, 0xaa, 0x7f));
    }

    void retranslateResets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("formText");
        // These labels have no text in the form, so a retranslation clears whatever was put in
        // them.
        for (const char* emptyLabel :
             {"label_program_version_select_language", "label_program_version_main",
              "label_format_info_firmware_info", "label_fileSize_download_2", "label_remainingTime_download",
              "label_update_complete_info", "label_connect_device_update_2"}) {
            QTest::newRow(emptyLabel) << QString::fromLatin1(emptyLabel) << QString();
        }
        QTest::newRow("catalog device name") << "label_device_name_firmware_info"
                                             << "[Orvo4]";
        QTest::newRow("firmware version") << "label_firmware_version_firmware_info"
                                          << "Ver.";
        // The trailing space belongs to the expected text, so trimming it in the form or in an
        // editor breaks the row.
        QTest::newRow("text with a trailing space") << "label_firmware_text_firmware_info"
                                                    << "최신 펌웨어 버전 : ";
        QTest::newRow("two lines")
            << "label_info_update_2"
            << "다운로드한 펌웨어로 기기를 업데이트 중입니다. \n업데이트가 완료될 때 까지 장치를 "
               "제거하지 마십시오.";
    }

    // Labels filled at run time fall back to the form's text on every retranslation.
    void retranslateResets()
    {
        QFETCH(QString, name);
        QFETCH(QString, formText);
        auto* label = widget<QLabel>(name);
        QVERIFY(label);
        // Puts in a text that no row expects. Without it, the label could still hold its text from
        // setupUi and the test would pass even if retranslateUi left it alone.
        label->setText(QStringLiteral("filled at run time"));
        // Resets the texts of the whole form, not just this label, so code that fills labels must
        // fill them again after each call. No translator is installed in this class, so the form's
        // source texts come back, which also restores the shared window.
        ui.retranslateUi(&window);
        QCOMPARE(label->text(), formText);
    }

    // The form's labels at a screen's dpi: each from its size as built (so
    // applying on every resize never compounds), the long download hint a little
    // smaller, and a label made later left as it is.
    void labelsScaleFromTheirBuiltSize_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::newRow("design dpi") << 112.0;
        QTest::newRow("96 dpi") << 96.0;
        // 150 % of the usual 96 dpi: 96 * 1.5 = 144.
        QTest::newRow("150 %") << 144.0;
    }

    void labelsScaleFromTheirBuiltSize()
    {
        QFETCH(double, dpi);
        // A window of its own, because scaling changes fonts that tree() checks on the shared one.
        QMainWindow scaled;
        Ui_MainWindow form;
        form.setupUi(&scaled);
        auto* version = scaled.findChild<QLabel*>(QStringLiteral("label_firmware_version_firmware_info"));
        auto* hint = scaled.findChild<QLabel*>(QStringLiteral("label_info_download_2"));
        QVERIFY(version && hint);
        // Both sizes are read before any scaling, since apply overwrites the fonts and the built
        // size could not be read back from the label.
        const double versionBuilt = version->font().pointSizeF();
        const double hintBuilt = hint->font().pointSizeF();
        LabelFontScaling scaling(&scaled);
        // Made after the LabelFontScaling object but as a child of the same window, so it would be
        // caught if apply searched the window anew instead of keeping to the labels present at
        // construction. The window owns and deletes it.
        auto* later = new QLabel(&scaled);
        const double laterBuilt = later->font().pointSizeF();

        // Repeats with the same dpi on purpose: if each call scaled the current size, three calls
        // would apply the factor three times, while scaling from the built size gives the same
        // result as one call.
        for (int resize = 0; resize < 3; ++resize) {
            scaling.apply(dpi);
        }
        QCOMPARE(version->font().pointSizeF(), versionBuilt * dpi / LabelFontScaling::kDesignDpi);
        // The hint has its own divisor, so at the same dpi its factor differs from that of the
        // other labels.
        QCOMPARE(hint->font().pointSizeF(), hintBuilt * dpi / LabelFontScaling::kDownloadHintDpi);
        QCOMPARE(later->font().pointSizeF(), laterBuilt);
    }
};

// Creates the QApplication before the FormTest object. That order is required because the test
// object contains a QMainWindow, and no widget may exist before the application. The moc output
// included after it defines the meta-objects of both Q_OBJECT classes declared in this source.
QTEST_MAIN(FormTest)
#include "test_gui_form.moc"
