/*
 * Builds the main window's widget tree in code and sets its texts. Small factories, with make at
 * their base, create a widget, name it, place it and style it; setupUi calls them page by page
 * with absolute coordinates and keeps the pointers in members. It then calls retranslateUi, which
 * needs these widgets to exist, puts the stacks on their first page and connects the window's
 * "on_" slots by object name. Object names therefore tie this code to those slots: renaming a
 * widget drops its connection without any message.
 */
#include "Ui_MainWindow.h"

#include "UiFonts.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPalette>
#include <QPixmap>

#include <optional>

namespace {

// As QMetaObject::connectSlotsByName: each "on_<object>_<signal>" slot is
// connected to the first signal of that name of the child of that name whose
// arguments it takes. Slots the form has no widget for (the window keeps a few
// as actions of its dialogs) stay unconnected without a warning at every start.
void connectSlotsByNameQuietly(QObject* owner)
{
    // metaObject() is virtual, so this describes the real class of the window with the slots it
    // declares. methodCount() also counts inherited methods, which the test below filters by kind
    // and by the "on_" prefix.
    const QMetaObject* meta = owner->metaObject();
    // Collects descendants at every depth, once. A widget created after this point is not in the
    // list and gets no connection, which is why setupUi makes this call last.
    const QList<QObject*> children = owner->findChildren<QObject*>();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod slot = meta->method(i);
        if (slot.methodType() != QMetaMethod::Slot || !slot.name().startsWith("on_")) {
            continue;
        }
        bool connected = false;
        for (QObject* child : children) {
            // The closing underscore keeps similar names apart: "on_button_next_device_orvo_" does
            // not match a slot for button_next_device_orvo2. The child "widget" still matches a
            // slot written for widget_5, but that leaves "5_..." as the signal name, no signal has
            // it, and the search goes on.
            const QByteArray prefix = "on_" + child->objectName().toLatin1() + '_';
            if (child->objectName().isEmpty() || !slot.name().startsWith(prefix)) {
                continue;
            }
            // For the slot on_button_goto_first_clicked and the child button_goto_first the prefix
            // has 21 characters, and mid(21) leaves "clicked".
            const QByteArray signalName = slot.name().mid(prefix.size());
            const QMetaObject* childMeta = child->metaObject();
            // Inherited signals count too, which is needed because clicked comes from a base class
            // of QPushButton. Setting connected ends this loop, so a signal with overloads is
            // connected once.
            for (int j = 0; j < childMeta->methodCount() && !connected; ++j) {
                const QMetaMethod signal = childMeta->method(j);
                // checkConnectArgs accepts a slot that takes fewer arguments than the signal
                // sends, but not more or different ones. An overload that does not fit is passed
                // over and the next one is tried.
                if (signal.methodType() == QMetaMethod::Signal && signal.name() == signalName &&
                    QMetaObject::checkConnectArgs(signal, slot)) {
                    connected = static_cast<bool>(QObject::connect(child, signal, owner, slot));
                }
            }
            // One slot gets one sender: if two children share a name, the first in the list that
            // can be connected wins.
            if (connected) {
                break;
            }
        }
    }
}


// pictureLabel looks its pictures up under this prefix. The style sheets below spell the path out
// in full, so moving the pictures means changing both.
const char* const kPicturePrefix = ":/new/prefix1/ruv-06/xxxhdpi/";

// Style sheets shared by several widgets.
const char* const kPrimaryButton =
    "QPushButton {\nbackground-color:#4200ea;\ncolor:#ffffff;\nborder-radius: 4px;\n}\n"
    "QPushButton:pressed {\nbackground-color:#2a0096;\ncolor:#ffffff;\n"
    "border-radius: 4px;\n}";
const char* const kGreyButton =
    "QPushButton {\nbackground-color:#89898d;\ncolor:#ffffff;\nborder-radius: 4px;\n}\n"
    "QPushButton:pressed {\nbackground-color:#5f5f62;\ncolor:#ffffff;\n"
    "border-radius: 4px;\n}";
const char* const kDisabledGreySuffix = "\nQPushButton:disabled {\nbackground-color:gray;\ncolor:#ffffff;\n"
                                        "border-radius: 4px;\n}";
const char* const kLineButton = "QPushButton {\ncolor:#686868;\n"
                                "border-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_line_nor.png);\n}\n"
                                "QPushButton:pressed {\ncolor:#686868;\n"
                                "border-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_line_press.png);\n}";
const char* const kDownloadBar = "QProgressBar {\nbackground-color:#96bbfa;\nborder-style: none;\n}\n\n"
                                 "QProgressBar::chunk{\nbackground-color:#448aff;\nborder-style: none;\n}";
const char* const kUpdateBar =
    "QProgressBar\n{ border-radius: 0px;\ntext-align: center;\nbackground-color: #96bbfa}\n"
    "QProgressBar::Chunk\n{\nbackground-color: #448aff;\n}\t";
const char* const kLanguageCombo =
    "QComboBox {\nborder: none;\nborder-bottom: 1px solid #000000;\n"
    "background-color: rgba(255, 255, 255, 0);\ncolor: #000000;\n}\n"
    "QComboBox:focus {\n    color: #000000;\n    background-color: rgba(255, 255, 255, 0);\n}\n"
    "QComboBox:!focus {\n    color: #000000;\n}\n"
    "QComboBox down-arrow {\nimage: url(:/new/prefix1/ruv-06/combo_arrow.svg);\n"
    "width: 10px;\nheight: 10px;\n}\n"
    "QComboBox QAbstractItemView { \ncolor: #000000; \nselection-color: #000000;\n}\n"
    "QComboBox:pressed {\n    color: #000000; \n}\n"
    "QComboBox:!editable {\n    color: #000000; \n}\n";

const char* const kBlackText = "color:#000000";
const char* const kBlueText = "color:#448aff";
const char* const kGreyText = "color:#a8a8a8";
// These one-declaration styles have no selector, so Qt applies them to the widget and also to its
// descendants until one sets its own. A white panel thus gives the labels in it a white background
// as well.
const char* const kWhiteBackground = "background-color:#ffffff";
// Needed for a picture laid over another one: it cancels the background inherited from a page or
// panel, which would otherwise fill the transparent parts of the upper picture and hide the lower.
const char* const kTransparentBackground = "background-color:rgba(255, 255, 255, 0)";

// The arrow buttons differ only in the direction of their pictures.
QString arrowButtonStyle(const char* side)
{
    // arg() replaces every occurrence of %1, so "left" yields both btn_left_nor.png and
    // btn_left_press.png; a new direction needs a pair of pictures named this way.
    return QStringLiteral(
               "QPushButton {\nborder-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_%1_nor.png);\n"
               "background-repeat:no-repeat;\n}\n"
               "QPushButton:pressed {\nborder-image:url(:/new/prefix1/ruv-06/xxxhdpi/btn_%1_press.png);\n"
               "background-repeat:no-repeat;\n}\n")
        .arg(QLatin1String(side));
}


// An empty style or a missing font leaves the widget's own (inherited) one untouched.
template <class W>
W* make(QWidget* parent, const char* name, const QRect& geometry = QRect(), const QString& style = QString(),
        const std::optional<QFont>& font = std::nullopt)
{
    // The parent owns the widget and deletes it. A null parent is acceptable where the caller
    // hands the widget over at once, as page() does.
    auto* widget = new W(parent);
    // The object name is what connectSlotsByNameQuietly matches, so it has to agree with the slot
    // names of the window.
    widget->setObjectName(QString::fromLatin1(name));
    // A default QRect has zero width and height and is not valid, so no geometry is set: pages
    // take their size from their stack and the check box from its layout.
    if (geometry.isValid()) {
        widget->setGeometry(geometry);
    }
    if (font) {
        widget->setFont(*font);
    }
    if (!style.isEmpty()) {
        widget->setStyleSheet(style);
    }
    return widget;
}

// addWidget reparents the page to the stack, which then owns it, and appends it, so the order of
// the page() calls for a stack is the order of its indexes. Inserting a page in the middle shifts
// the index of those after it.
QWidget* page(QStackedWidget* stack, const char* name)
{
    auto* widget = make<QWidget>(nullptr, name);
    stack->addWidget(widget);
    return widget;
}

// Leaves the label without text; retranslateUi supplies it. A new label needs a line there too, or
// it stays blank until other code fills it.
QLabel* textLabel(QWidget* parent, const char* name, const QRect& geometry, const QFont& font,
                  const QString& style, Qt::Alignment alignment)
{
    auto* label = make<QLabel>(parent, name, geometry, style, font);
    label->setAlignment(alignment);
    return label;
}

QLabel* pictureLabel(QWidget* parent, const char* name, const QRect& geometry, const char* picture,
                     const QString& style = QString())
{
    auto* label = make<QLabel>(parent, name, geometry, style);
    // A picture that cannot be loaded gives a null pixmap, and the label stays blank without
    // stopping the setup.
    label->setPixmap(QPixmap(QString::fromUtf8(kPicturePrefix) + QLatin1String(picture)));
    // Stretches the picture to the label's rectangle without keeping its proportions, so a new
    // geometry should keep the picture's ratio of width to height.
    label->setScaledContents(true);
    return label;
}

QFrame* panel(QWidget* parent, const char* name, const QRect& geometry, const char* style, int lineWidth)
{
    auto* frame = make<QFrame>(parent, name, geometry, QLatin1String(style));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(lineWidth);
    return frame;
}

// The connectors between the step icons.
QFrame* stepLine(QWidget* parent, const char* name, int x)
{
    // Same top and height as the 48 pixel step icons, so the line, drawn at mid-height, meets
    // their centres at y 54. With the plain shadow set below, a frame line takes the foreground
    // colour, which is why its grey comes from a text colour.
    auto* line = make<QFrame>(parent, name, {x, 30, 100, 48}, QLatin1String(kGreyText));
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(3);
    line->setFrameShape(QFrame::HLine);
    return line;
}

QProgressBar* progressBar(QWidget* parent, const char* name, const char* style)
{
    // The bars share one position, so the labels around them can rely on x 70 to 770. The range
    // stays at QProgressBar's default of 0 to 100, and setting 0 takes the new bar out of its
    // initial reset state.
    auto* bar = make<QProgressBar>(parent, name, {70, 260, 700, 30}, QLatin1String(style), UiFonts::font(10));
    bar->setValue(0);
    bar->setAlignment(Qt::AlignCenter);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

// Call it once for a window, before using the members it fills. The order inside matters in three
// ways: a sibling made later lies on top of an earlier one, a page's index in its stack follows
// its creation, and texts, start pages and slot connections need the finished tree.
void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    if (MainWindow->objectName().isEmpty()) {
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    }
    MainWindow->resize(900, 620);
    QSizePolicy fixedPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fixedPolicy.setHeightForWidth(MainWindow->sizePolicy().hasHeightForWidth());
    MainWindow->setSizePolicy(fixedPolicy);

    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment topCentred = Qt::AlignHCenter | Qt::AlignTop;
    const Qt::Alignment leftBottom = Qt::AlignLeft | Qt::AlignBottom;
    const QString rightArrow = arrowButtonStyle("right");
    const QString leftArrow = arrowButtonStyle("left");
    const QFont bold12 = UiFonts::font(12, QFont::Bold);
    const QFont bold14 = UiFonts::font(14, QFont::Bold);
    const QFont bold16 = UiFonts::font(16, QFont::Bold);
    const QFont bold20 = UiFonts::font(20, QFont::Bold);
    const QFont bold24 = UiFonts::font(24, QFont::Bold);
    const QFont normal10 = UiFonts::font(10, QFont::Normal);
    // Model cards: a name plate under a selection frame with the model picture on top.
    const QRect card(280, 0, 280, 264), namePlate(0, 230, 280, 34), modelPicture(0, 0, 280, 230);
    const QRect sidePicture(40, 0, 130, 230), rightPreview(0, 0, 130, 230);
    const QRect nextArrow(800, 124, 20, 60), previousArrow(20, 124, 20, 60);
    // The panel ends at y 380 and the button runs from 390 to 450, just inside the 451 pixel
    // height of stackedWidget_main.
    const QRect wideButton(30, 390, 840, 60), whitePanel(30, 0, 840, 380);

    centralwidget = make<QWidget>(MainWindow, "centralwidget");
    // Placed by hand, without a layout: a larger window leaves the content at 900 by 620 in the
    // top left corner. The 16 point font is inherited by descendants that set none.
    stackedWidget =
        make<QStackedWidget>(centralwidget, "stackedWidget", {0, 0, 900, 620}, QString(), UiFonts::font(16));

    SelectLanguagePage = page(stackedWidget, "SelectLanguagePage");
    // Covers the full page, so it must be made first: made later, it would lie over the title, the
    // start button and the language box.
    label_bg_select_language =
        pictureLabel(SelectLanguagePage, "label_bg_select_language", {0, 0, 900, 620}, "bg_intro.png");
    label_kelvra_select_language = pictureLabel(SelectLanguagePage, "label_kelvra_select_language",
                                                {338, 160, 224, 72}, "img_kelvra.png");
    label_title_select_language =
        textLabel(SelectLanguagePage, "label_title_select_language", {60, 250, 780, 91},
                  UiFonts::font(42, QFont::Bold), "color: rgb(255, 255, 255)", topCentred);
    button_start_select_language =
        make<QPushButton>(SelectLanguagePage, "button_start_select_language", {270, 410, 360, 70},
                          kPrimaryButton, UiFonts::font(34, QFont::Bold));
    comboBox_select_language = make<QComboBox>(SelectLanguagePage, "comboBox_select_language",
                                               {760, 570, 120, 30}, kLanguageCombo, UiFonts::font(10));
    // The two empty items hold places for retranslateUi, which sets their text by index;
    // setItemText on an index that does not exist does nothing. The first item added becomes the
    // current one.
    comboBox_select_language->addItem(QString());
    comboBox_select_language->addItem(QString());
    comboBox_select_language->setIconSize(QSize(16, 16));
    label_program_version_select_language =
        textLabel(SelectLanguagePage, "label_program_version_select_language", {10, 592, 200, 24},
                  UiFonts::font(12), kBlackText, leftBottom);
    tabWidget = make<QTabWidget>(SelectLanguagePage, "tabWidget", {350, 500, 200, 60});
    tabWidget->setDocumentMode(true);
    tabWidget->setMovable(true);

    MainStackPage = page(stackedWidget, "MainStackPage");
    MainStackPage->setStyleSheet(QStringLiteral("background-color:#f2f3f9"));
    // Initial state of the step bar: the first step has the coloured text and the selected
    // picture, the other four are grey. Member names count from step2 to step6 while the picture
    // files count from 1 to 5, so label_step3_download shows step_2.
    label_step2_text_firmware_info = textLabel(MainStackPage, "label_step2_text_firmware_info",
                                               {84, 86, 140, 30}, bold14, "color:#4200ea", centre);
    label_step3_download =
        pictureLabel(MainStackPage, "label_step3_download", {278, 30, 48, 48}, "step_2_nor.png");
    label_step4_connect_device =
        pictureLabel(MainStackPage, "label_step4_connect_device", {426, 30, 48, 48}, "step_3_nor.png");
    // Fills the gap between two icons exactly: the first ends at 130 + 48 = 178, and 178 + 100 =
    // 278 is where the second begins.
    line_2 = stepLine(MainStackPage, "line_2", 178);
    label_step2_firmware_info =
        pictureLabel(MainStackPage, "label_step2_firmware_info", {130, 30, 48, 48}, "step_1_sel.png");
    line_3 = stepLine(MainStackPage, "line_3", 326);
    label_program_version_main = textLabel(MainStackPage, "label_program_version_main", {10, 592, 200, 24},
                                           UiFonts::font(12), kBlackText, leftBottom);
    label_step3_text_download =
        textLabel(MainStackPage, "label_step3_text_download", {232, 86, 140, 30}, bold14, kGreyText, centre);
    label_step5_update =
        pictureLabel(MainStackPage, "label_step5_update", {574, 30, 48, 48}, "step_4_nor.png");
    label_step4_text_connect_device = textLabel(MainStackPage, "label_step4_text_connect_device",
                                                {370, 86, 160, 30}, bold14, kGreyText, centre);
    label_step6_complete =
        pictureLabel(MainStackPage, "label_step6_complete", {722, 30, 48, 48}, "step_5_nor.png");
    label_step5_text_update =
        textLabel(MainStackPage, "label_step5_text_update", {528, 86, 140, 30}, bold14, kGreyText, centre);
    label_step6_text_complete =
        textLabel(MainStackPage, "label_step6_text_complete", {676, 86, 140, 30}, bold14, kGreyText, centre);
    line_4 = stepLine(MainStackPage, "line_4", 474);
    line_5 = stepLine(MainStackPage, "line_5", 622);
    // The inner stack covers y 130 to 580, which leaves the step bar above it and the version
    // label at 592 below it visible whichever page is shown.
    stackedWidget_main = make<QStackedWidget>(MainStackPage, "stackedWidget_main", {0, 130, 901, 451});

    page_select_device = page(stackedWidget_main, "page_select_device");
    frame_select_device = panel(page_select_device, "frame_select_device", whitePanel, kWhiteBackground, 0);
    label_11 = textLabel(frame_select_device, "label_11", {20, 30, 800, 36}, UiFonts::font(18, QFont::Bold),
                         kBlackText, centre);
    // 76 + 304 = 380 brings the stack down to the lower edge of the panel. Its pages get the
    // indexes 0 to 5 in the order made here, from page_orvo3 to page_quillbox.
    stackedWidget_select_device =
        make<QStackedWidget>(frame_select_device, "stackedWidget_select_device", {0, 76, 840, 304});

    // The page named page_orvo3 carries the Orvo4 card: its picture is img_orvo4.png and
    // retranslateUi gives label_14 the text "Orvo4". It has no arrow buttons.
    page_orvo3 = page(stackedWidget_select_device, "page_orvo3");
    widget_5 = make<QWidget>(page_orvo3, "widget_5", card);
    label_14 = textLabel(widget_5, "label_14", namePlate, bold16, kBlueText, centre);
    // The frame picture comes before the model picture because the later one lies on top. Both
    // fill the card's upper 230 pixels, and the name plate takes the remaining 34. The other model
    // cards repeat this order.
    label_13 = pictureLabel(widget_5, "label_13", modelPicture, "img_sel.png");
    label_12 = pictureLabel(widget_5, "label_12", modelPicture, "img_orvo4.png", kTransparentBackground);

    page_orvo2 = page(stackedWidget_select_device, "page_orvo2");
    widget_6 = make<QWidget>(page_orvo2, "widget_6", card);
    label_15 = textLabel(widget_6, "label_15", namePlate, bold16, kBlueText, centre);
    label_26 = pictureLabel(widget_6, "label_26", modelPicture, "img_sel.png");
    label_27 = pictureLabel(widget_6, "label_27", modelPicture, "img_orvo2.png", kTransparentBackground);
    button_next_device_orvo2 =
        make<QPushButton>(page_orvo2, "button_next_device_orvo2", nextArrow, rightArrow);
    button_previous_device_orvo2 =
        make<QPushButton>(page_orvo2, "button_previous_device_orvo2", previousArrow, leftArrow);
    // Spans x 650 to 820 and is made after button_next_device_orvo2, so it covers that arrow while
    // it is visible. Its own arrow lands on the same spot, 650 + 150 = 800; hiding the group
    // uncovers the plain one.
    widget_12 = make<QWidget>(page_orvo2, "widget_12", {650, 0, 170, 270});
    label_21 =
        pictureLabel(widget_12, "label_21", rightPreview, "img_orvo2lite_left.png", kTransparentBackground);
    // The overlay has to follow the neighbour's picture to lie over it, and its transparent
    // background lets that picture show through.
    label_22 =
        pictureLabel(widget_12, "label_22", rightPreview, "img_overlay_right.png", kTransparentBackground);
    button_next_device_orvo3_2 =
        make<QPushButton>(widget_12, "button_next_device_orvo3_2", {150, 124, 20, 60}, rightArrow);
    // Mirrors widget_12: the arrow takes x 0 to 20 and the pictures start at 40, which leaves the
    // same 20 pixel gap. This group likewise covers button_previous_device_orvo2.
    widget_13 = make<QWidget>(page_orvo2, "widget_13", {20, 0, 170, 270});
    label_24 =
        pictureLabel(widget_13, "label_24", sidePicture, "img_orvo3_right.png", kTransparentBackground);
    label_25 =
        pictureLabel(widget_13, "label_25", sidePicture, "img_overlay_left.png", kTransparentBackground);
    // The object name, not the page, decides which slot is looked up: a click here goes to
    // on_button_previous_device_orvo2lite_2_clicked although the button sits on page_orvo2.
    button_previous_device_orvo2lite_2 =
        make<QPushButton>(widget_13, "button_previous_device_orvo2lite_2", {0, 124, 20, 60}, leftArrow);

    page_orvo2lite = page(stackedWidget_select_device, "page_orvo2lite");
    widget_7 = make<QWidget>(page_orvo2lite, "widget_7", card);
    label_31 = textLabel(widget_7, "label_31", namePlate, bold16, kBlueText, centre);
    label_32 = pictureLabel(widget_7, "label_32", modelPicture, "img_sel.png");
    label_33 = pictureLabel(widget_7, "label_33", modelPicture, "img_orvo2lite.png", kTransparentBackground);
    widget_14 = make<QWidget>(page_orvo2lite, "widget_14", {20, 0, 170, 270});
    label_28 =
        pictureLabel(widget_14, "label_28", sidePicture, "img_orvo2_right.png", kTransparentBackground);
    label_29 =
        pictureLabel(widget_14, "label_29", sidePicture, "img_overlay_left.png", kTransparentBackground);
    button_previous_device_orvo2lite_3 =
        make<QPushButton>(widget_14, "button_previous_device_orvo2lite_3", {0, 124, 20, 60}, leftArrow);

    page_orvo = page(stackedWidget_select_device, "page_orvo");
    button_next_device_orvo = make<QPushButton>(page_orvo, "button_next_device_orvo", nextArrow, rightArrow);
    button_previous_device_orvo =
        make<QPushButton>(page_orvo, "button_previous_device_orvo", previousArrow, leftArrow);
    widget_8 = make<QWidget>(page_orvo, "widget_8", card);
    label_39 = textLabel(widget_8, "label_39", namePlate, bold16, kBlueText, centre);
    label_40 = pictureLabel(widget_8, "label_40", modelPicture, "img_sel.png");
    label_41 = pictureLabel(widget_8, "label_41", modelPicture, "img_orvo.png", kTransparentBackground);

    page_pelta10 = page(stackedWidget_select_device, "page_pelta10");
    button_next_device_pelta10 =
        make<QPushButton>(page_pelta10, "button_next_device_pelta10", nextArrow, rightArrow);
    button_previous_device_pelta10 =
        make<QPushButton>(page_pelta10, "button_previous_device_pelta10", previousArrow, leftArrow);
    widget_9 = make<QWidget>(page_pelta10, "widget_9", card);
    label_42 = textLabel(widget_9, "label_42", namePlate, bold16, kBlueText, centre);
    label_43 = pictureLabel(widget_9, "label_43", modelPicture, "img_sel.png");
    label_49 = pictureLabel(widget_9, "label_49", modelPicture, "img_pelta10.png", kTransparentBackground);

    page_quillbox = page(stackedWidget_select_device, "page_quillbox");
    button_previous_device_quillbox =
        make<QPushButton>(page_quillbox, "button_previous_device_quillbox", previousArrow, leftArrow);
    widget_10 = make<QWidget>(page_quillbox, "widget_10", card);
    label_50 = textLabel(widget_10, "label_50", namePlate, bold16, kBlueText, centre);
    label_51 = pictureLabel(widget_10, "label_51", modelPicture, "img_sel.png");
    label_52 = pictureLabel(widget_10, "label_52", modelPicture, "img_quillbox.png", kTransparentBackground);
    // Belongs to page_select_device and not to a model page, so it stays in place while the models
    // change above it.
    button_next_select_device = make<QPushButton>(page_select_device, "button_next_select_device", wideButton,
                                                  kPrimaryButton, bold24);

    page_firmware_info = page(stackedWidget_main, "page_firmware_info");
    button_next_firmware_info_2 = make<QPushButton>(page_firmware_info, "button_next_firmware_info_2",
                                                    wideButton, kPrimaryButton, bold24);
    frame_firmware_info_2 =
        panel(page_firmware_info, "frame_firmware_info_2", whitePanel, kWhiteBackground, 0);
    label_device_name_firmware_info = textLabel(frame_firmware_info_2, "label_device_name_firmware_info",
                                                {20, 80, 800, 32}, bold16, kBlackText, centre);
    button_release_note_firmware_info =
        make<QPushButton>(frame_firmware_info_2, "button_release_note_firmware_info", {700, 322, 120, 34},
                          kLineButton, UiFonts::font(12));
    label_format_info_firmware_info = textLabel(frame_firmware_info_2, "label_format_info_firmware_info",
                                                {20, 190, 800, 81}, bold14, "color:#ff0000", centre);
    widget_15 = make<QWidget>(frame_firmware_info_2, "widget_15", {200, 120, 500, 32});
    label_firmware_text_firmware_info =
        textLabel(widget_15, "label_firmware_text_firmware_info", {0, 0, 260, 32}, bold16, kBlueText,
                  Qt::AlignRight | Qt::AlignVCenter);
    // The caption is right-aligned up to x 260 and the version left-aligned from x 260, so the two
    // read as one line around that seam however long the version is, within its 240 pixels.
    label_firmware_version_firmware_info =
        textLabel(widget_15, "label_firmware_version_firmware_info", {260, 0, 240, 32}, bold16, kBlueText,
                  Qt::AlignLeft | Qt::AlignVCenter);
    widget = make<QWidget>(frame_firmware_info_2, "widget", {240, 290, 360, 50});
    // Passing the widget to the constructor installs the layout on it and gives it ownership. The
    // layout then places the check box, which is why that one is made without a geometry.
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    checkBox_format_firmware_info =
        make<QCheckBox>(widget, "checkBox_format_firmware_info", QRect(), QString(), UiFonts::font(14));
    checkBox_format_firmware_info->setLayoutDirection(Qt::LeftToRight);
    // Checked before the slots are connected, so an "on_" slot for this box is not called for the
    // initial state; code that needs it has to read the box.
    checkBox_format_firmware_info->setCheckState(Qt::Checked);
    horizontalLayout->addWidget(checkBox_format_firmware_info);
    // Must be made after button_next_firmware_info_2, whose left part it covers from x 30 to 445;
    // made earlier, it would lie beneath that 840 pixel button and get no clicks. Hiding it gives
    // the full width back to the other button.
    button_previous_firmware_info_2 = make<QPushButton>(page_firmware_info, "button_previous_firmware_info_2",
                                                        {30, 390, 415, 60}, kGreyButton, bold24);

    page_download_file = page(stackedWidget_main, "page_download_file");
    stackedWidget_download_2 =
        make<QStackedWidget>(page_download_file, "stackedWidget_download_2", whitePanel, kWhiteBackground);
    page_download_2 = page(stackedWidget_download_2, "page_download_2");
    label_info_download_2 =
        textLabel(page_download_2, "label_info_download_2", {20, 170, 800, 61}, bold16, kBlackText, centre);
    label_info_download_2->setWordWrap(false);
    progressBar_download_2 = progressBar(page_download_2, "progressBar_download_2", kDownloadBar);
    label_state_download_2 =
        textLabel(page_download_2, "label_state_download_2", {20, 70, 800, 36}, bold20, kBlueText, centre);
    // Starts at x 70, and the label after it ends at 489 + 281 = 770, so the pair lines up with
    // the two ends of the bar, 10 pixels below it.
    label_fileSize_download_2 =
        textLabel(page_download_2, "label_fileSize_download_2", {70, 300, 271, 41},
                  UiFonts::font(11, QFont::Normal), kBlackText, Qt::AlignLeft | Qt::AlignTop);
    label_remainingTime_download =
        textLabel(page_download_2, "label_remainingTime_download", {489, 300, 281, 41},
                  UiFonts::font(11, QFont::Normal), kBlackText, Qt::AlignRight | Qt::AlignTop);
    label_fwVersion_download = textLabel(page_download_2, "label_fwVersion_download", {20, 110, 800, 36},
                                         UiFonts::font(11, QFont::Bold), kBlackText, centre);
    page_unzip_2 = page(stackedWidget_download_2, "page_unzip_2");
    progressBar_unzip_2 = progressBar(page_unzip_2, "progressBar_unzip_2", kDownloadBar);
    label_state_unzip_2 =
        textLabel(page_unzip_2, "label_state_unzip_2", {20, 110, 800, 36}, bold20, kBlueText, centre);
    label_info_unzip_2 =
        textLabel(page_unzip_2, "label_info_unzip_2", {20, 152, 800, 71}, bold16, kBlackText, centre);

    page_connect_device_2 = page(stackedWidget_main, "page_connect_device_2");
    // The stack itself is shifted by 30, so the frames and the button inside it use x 0 and still
    // line up with the panels and buttons of the other pages, which use x 30.
    stackedWidget_connect_device =
        make<QStackedWidget>(page_connect_device_2, "stackedWidget_connect_device", {30, 0, 840, 450});
    page_request_connection = page(stackedWidget_connect_device, "page_request_connection");
    frame = panel(page_request_connection, "frame", {0, 0, 840, 380}, "background-color: #ffffff", 1);
    label_info_connect_device_2 = textLabel(frame, "label_info_connect_device_2", {20, 10, 800, 81},
                                            UiFonts::font(18, QFont::Bold), kBlueText, centre);
    // The text set in retranslateUi carries tags for the underline and the line break; fixing the
    // format keeps a translation from being taken for plain text.
    label_info_connect_device_2->setTextFormat(Qt::RichText);
    label_png_connect_device =
        pictureLabel(frame, "label_png_connect_device", {195, 150, 450, 200}, "img_orvo4_r2.png");
    label_png_connect_device->setAlignment(centre);
    label_text_dc_connect_device = textLabel(frame, "label_text_dc_connect_device", {20, 100, 800, 36},
                                             UiFonts::font(13, QFont::Normal), kBlackText, centre);
    label_text_cm_conn_error_ts =
        textLabel(page_request_connection, "label_text_cm_conn_error_ts", {20, 380, 800, 41}, normal10,
                  kBlackText, Qt::AlignHCenter | Qt::AlignBottom);
    label_text_cm_orvo4_only = textLabel(page_request_connection, "label_text_cm_orvo4_only",
                                         {20, 420, 800, 32}, normal10, kBlackText, centre);
    page_device_connected = page(stackedWidget_connect_device, "page_device_connected");
    frame_2 = panel(page_device_connected, "frame_2", {0, 0, 840, 380}, "background-color: #ffffff", 1);
    label_info_device_connected =
        textLabel(frame_2, "label_info_device_connected", {20, 40, 800, 36}, bold20, kBlueText, centre);
    label_image_device_connected = pictureLabel(frame_2, "label_image_device_connected", {315, 100, 210, 180},
                                                "img_orvo4.png", kBlueText);
    label_image_device_connected->setAlignment(centre);
    label_name_device_connected =
        textLabel(frame_2, "label_name_device_connected", {300, 310, 240, 36}, bold16, kBlueText, centre);
    // The added rule turns the button grey when it is disabled; kPrimaryButton alone has no such
    // rule and would keep its colour.
    button_update_device_connected =
        make<QPushButton>(page_device_connected, "button_update_device_connected", {0, 390, 840, 60},
                          QLatin1String(kPrimaryButton) + QLatin1String(kDisabledGreySuffix), bold24);

    page_update_start = page(stackedWidget_main, "page_update_start");
    stackedWidget_download_4 =
        make<QStackedWidget>(page_update_start, "stackedWidget_download_4", whitePanel, kWhiteBackground);
    page_update_2 = page(stackedWidget_download_4, "page_update_2");
    label_info_update_2 =
        textLabel(page_update_2, "label_info_update_2", {20, 152, 800, 81}, bold16, kBlackText, centre);
    label_state_update_2 =
        textLabel(page_update_2, "label_state_update_2", {20, 90, 800, 36}, bold20, kBlueText, centre);
    progressBar_update = progressBar(page_update_2, "progressBar_update", kUpdateBar);
    progressBar_update->setMinimumSize(QSize(0, 17));
    progressBar_update->setMaximumSize(QSize(QWIDGETSIZE_MAX, 30));
    // Button, Base and Window repeat the #96bbfa background of kUpdateBar, so a new colour has to
    // be set in both places.
    QPalette updatePalette;
    updatePalette.setColor(QPalette::Button, QColor(0x96, 0xbb, 0xfa));
    updatePalette.setColor(QPalette::Base, QColor(0x96, 0xbb, 0xfa));
    updatePalette.setColor(QPalette::Window, QColor(0x96, 0xbb, 0xfa));
    updatePalette.setColor(QPalette::AlternateBase, QColor(0x55, 0xaa, 0x7f));
    progressBar_update->setPalette(updatePalette);
    progressBar_update->setOrientation(Qt::Horizontal);
    label_connect_device_update_2 = textLabel(page_update_2, "label_connect_device_update_2",
                                              {20, 30, 800, 36}, bold20, kBlueText, centre);
    label_percentage_update = textLabel(page_update_2, "label_percentage_update", {360, 300, 120, 30},
                                        UiFonts::font(11), "color:f000000", topCentred);

    page_update_complete = page(stackedWidget_main, "page_update_complete");
    button_quit_program = make<QPushButton>(page_update_complete, "button_quit_program", {679, 390, 190, 40},
                                            kPrimaryButton, bold16);
    frame_17 = panel(page_update_complete, "frame_17", whitePanel, kWhiteBackground, 0);
    stackedWidget_complete_2 = make<QStackedWidget>(frame_17, "stackedWidget_complete_2", {0, 66, 840, 294});
    page_install_info_4 = page(stackedWidget_complete_2, "page_install_info_4");
    label_88 = textLabel(page_install_info_4, "label_88", {20, 55, 800, 41}, bold20, kBlackText, centre);
    label_update_complete_info = textLabel(page_install_info_4, "label_update_complete_info",
                                           {120, 130, 600, 80}, UiFonts::font(13), "color: #000000", centre);
    page_install_info_5 = page(stackedWidget_complete_2, "page_install_info_5");
    // The picture takes x 90 to 750 and the side groups the 90 pixels on either side, 90 + 660 +
    // 90 = 840, so nothing overlaps and their order is free.
    label_install_info_image_4 =
        pictureLabel(page_install_info_5, "label_install_info_image_4", {90, 0, 660, 294}, "img_orvo_02.png");
    widget_16 = make<QWidget>(page_install_info_5, "widget_16", {750, 89, 90, 117});
    button_next_install_info_3 =
        make<QPushButton>(widget_16, "button_next_install_info_3", {35, 0, 20, 60}, rightArrow);
    label_5 = textLabel(widget_16, "label_5", {0, 65, 90, 26}, bold12, kBlueText, centre);
    label_6 = textLabel(widget_16, "label_6", {0, 91, 90, 26}, bold12, kBlueText, centre);
    widget_17 = make<QWidget>(page_install_info_5, "widget_17", {0, 89, 90, 117});
    button_previous_install_info_4 =
        make<QPushButton>(widget_17, "button_previous_install_info_4", {35, 0, 20, 60}, leftArrow);
    label_16 = textLabel(widget_17, "label_16", {0, 65, 90, 26}, bold12, kBlueText, centre);
    label_17 = textLabel(widget_17, "label_17", {0, 91, 90, 26}, bold12, kBlueText, centre);
    page_install_info_6 = page(stackedWidget_complete_2, "page_install_info_6");
    label_install_info_image_5 =
        pictureLabel(page_install_info_6, "label_install_info_image_5", {90, 0, 660, 294}, "img_orvo_03.png");
    widget_18 = make<QWidget>(page_install_info_6, "widget_18", {0, 89, 90, 117});
    button_previous_install_info_5 =
        make<QPushButton>(widget_18, "button_previous_install_info_5", {35, 0, 20, 60}, leftArrow);
    label_18 = textLabel(widget_18, "label_18", {0, 65, 90, 26}, bold12, kBlueText, centre);
    label_19 = textLabel(widget_18, "label_19", {0, 91, 90, 26}, bold12, kBlueText, centre);
    button_goto_first = make<QPushButton>(page_update_complete, "button_goto_first", {480, 390, 190, 40},
                                          kGreyButton, bold16);

    MainWindow->setCentralWidget(centralwidget);
    // Needs the labels, the buttons and the two combo box items to exist, as it writes through the
    // members without checking them.
    retranslateUi(MainWindow);

    // Makes the start page of each stack explicit: the page made first, such as
    // SelectLanguagePage, page_select_device and page_orvo3. It runs before the slots are
    // connected, so the window's "on_" slots do not react to it.
    for (QStackedWidget* stack :
         {stackedWidget, stackedWidget_main, stackedWidget_select_device, stackedWidget_download_2,
          stackedWidget_connect_device, stackedWidget_download_4, stackedWidget_complete_2}) {
        stack->setCurrentIndex(0);
    }
    tabWidget->setCurrentIndex(-1);

    connectSlotsByNameQuietly(MainWindow);
}

// Every text goes through the "MainWindow" context with its literal source so
// that lupdate finds it; labels filled at run time are cleared.
void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    // Can run again after a language change, but it then resets run-time texts as well: the
    // version, file size and remaining time labels are emptied, and the device name and firmware
    // version go back to the literals here. The caller has to fill them again. Without a matching
    // translation, translate() returns the source text, so the Korean literals appear as they
    // stand.
    MainWindow->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow", nullptr));
    label_title_select_language->setText(
        QCoreApplication::translate("MainWindow", "Orvo4 Recovery Tool", nullptr));
    button_start_select_language->setText(QCoreApplication::translate("MainWindow", "START", nullptr));
    // Sets the wording by index and leaves the selection alone, so the user's choice survives a
    // language change. The indexes follow the addItem calls in setupUi.
    comboBox_select_language->setItemText(0, QCoreApplication::translate("MainWindow", "한국어", nullptr));
    comboBox_select_language->setItemText(1, QCoreApplication::translate("MainWindow", "English", nullptr));
    label_program_version_select_language->setText(QString());
    label_step2_text_firmware_info->setText(
        QCoreApplication::translate("MainWindow", "펌웨어 정보", nullptr));
    label_program_version_main->setText(QString());
    label_step3_text_download->setText(QCoreApplication::translate("MainWindow", "다운로드", nullptr));
    label_step4_text_connect_device->setText(QCoreApplication::translate("MainWindow", "기기 연결", nullptr));
    label_step5_text_update->setText(QCoreApplication::translate("MainWindow", "업데이트", nullptr));
    label_step6_text_complete->setText(QCoreApplication::translate("MainWindow", "완료", nullptr));
    label_11->setText(QCoreApplication::translate("MainWindow", "기기를 선택해 주세요.", nullptr));
    label_14->setText(QCoreApplication::translate("MainWindow", "Orvo4", nullptr));
    label_15->setText(QCoreApplication::translate("MainWindow", "Orvo2", nullptr));
    label_31->setText(QCoreApplication::translate("MainWindow", "Orvo2 Lite", nullptr));
    label_39->setText(QCoreApplication::translate("MainWindow", "Orvo", nullptr));
    label_42->setText(QCoreApplication::translate("MainWindow", "Pelta-10", nullptr));
    label_50->setText(QCoreApplication::translate("MainWindow", "Quillbox", nullptr));
    button_next_select_device->setText(QCoreApplication::translate("MainWindow", "다음", nullptr));
    button_next_firmware_info_2->setText(
        QCoreApplication::translate("MainWindow", "펌웨어 다운로드", nullptr));
    label_device_name_firmware_info->setText(QCoreApplication::translate("MainWindow", "[Orvo4]", nullptr));
    button_release_note_firmware_info->setText(
        QCoreApplication::translate("MainWindow", "릴리즈 노트", nullptr));
    label_format_info_firmware_info->setText(QString());
    // The trailing " : " separates this caption from the version label that starts where it ends;
    // a translation has to bring its own separator.
    label_firmware_text_firmware_info->setText(
        QCoreApplication::translate("MainWindow", "최신 펌웨어 버전 : ", nullptr));
    label_firmware_version_firmware_info->setText(QCoreApplication::translate("MainWindow", "Ver.", nullptr));
    checkBox_format_firmware_info->setText(
        QCoreApplication::translate("MainWindow", "기기 전체 초기화", nullptr));
    button_previous_firmware_info_2->setText(QCoreApplication::translate("MainWindow", "이전", nullptr));
    // Word wrap is off for this label, so a translation wider than its 800 pixels needs a line
    // break of its own or it is cut off.
    label_info_download_2->setText(QCoreApplication::translate(
        "MainWindow", "다운로드 소요시간은 PC 및 네트워크 환경에 따라 달라질 수 있습니다.", nullptr));
    label_state_download_2->setText(
        QCoreApplication::translate("MainWindow", "펌웨어 다운로드 중...", nullptr));
    label_fileSize_download_2->setText(QString());
    label_remainingTime_download->setText(QString());
    label_fwVersion_download->setText(
        QCoreApplication::translate("MainWindow", "Orvo4 Firmware v1.0.0", nullptr));
    label_state_unzip_2->setText(QCoreApplication::translate("MainWindow", "압축 해제 중...", nullptr));
    label_info_unzip_2->setText(
        QCoreApplication::translate("MainWindow", "압축을 해제하는 중입니다.", nullptr));
    // The adjacent literals form one source string, and the whole of it is the key for the
    // translation: changing any fragment, even a space, loses the existing translation.
    // Translations should keep the tags, since the label is set to rich text.
    label_info_connect_device_2->setText(
        QCoreApplication::translate("MainWindow",
                                    "<p>기기 측면에 위치한 <span style=\" text-decoration: underline;\">핀홀 "
                                    "버튼을 누른 상태에서</span><br>PC에 "
                                    "기기를 연결해 주세요.</p>",
                                    nullptr));
    label_text_dc_connect_device->setText(
        QCoreApplication::translate("MainWindow", "연결이 확인되면 화면이 자동으로 전환됩니다.", nullptr));
    label_text_cm_conn_error_ts->setText(
        QCoreApplication::translate("MainWindow",
                                    "핀홀 버튼은 얇은 도구를 사용하여 살짝 눌러 주세요.\n기기 연결이 "
                                    "확인되지 않는 경우, PC에서 기기 연결을 "
                                    "해제한 후 다시 시도해 주세요.",
                                    nullptr));
    label_text_cm_orvo4_only->setText(
        QCoreApplication::translate("MainWindow", "※ Orvo4만 인식 가능합니다.", nullptr));
    label_info_device_connected->setText(
        QCoreApplication::translate("MainWindow", "기기 연결이 확인되었습니다.", nullptr));
    label_name_device_connected->setText(QCoreApplication::translate("MainWindow", "Device name", nullptr));
    button_update_device_connected->setText(
        QCoreApplication::translate("MainWindow", "업데이트 진행", nullptr));
    label_info_update_2->setText(QCoreApplication::translate(
        "MainWindow",
        "다운로드한 펌웨어로 기기를 업데이트 중입니다. \n업데이트가 완료될 때 까지 장치를 제거하지 마십시오.",
        nullptr));
    label_state_update_2->setText(QCoreApplication::translate("MainWindow", "업데이트 중...", nullptr));
    // QProgressBar replaces %p with the percentage, so a translation has to keep it. The text is
    // not drawn on the bar, because progressBar() turned it off.
    progressBar_update->setFormat(QCoreApplication::translate("MainWindow", "%p%", nullptr));
    label_connect_device_update_2->setText(QString());
    label_percentage_update->setText(QCoreApplication::translate("MainWindow", "%", nullptr));
    button_quit_program->setText(QCoreApplication::translate("MainWindow", "종료", nullptr));
    label_88->setText(QCoreApplication::translate("MainWindow", "펌웨어 업데이트 완료", nullptr));
    label_update_complete_info->setText(QString());
    // Equal source texts in one context share one translation: this "다음" and the one on
    // button_next_select_device cannot be worded differently unless a disambiguation string
    // replaces the nullptr.
    label_5->setText(QCoreApplication::translate("MainWindow", "다음", nullptr));
    label_6->setText(QCoreApplication::translate("MainWindow", "페이지", nullptr));
    label_16->setText(QCoreApplication::translate("MainWindow", "이전", nullptr));
    label_17->setText(QCoreApplication::translate("MainWindow", "페이지", nullptr));
    label_18->setText(QCoreApplication::translate("MainWindow", "이전", nullptr));
    label_19->setText(QCoreApplication::translate("MainWindow", "페이지", nullptr));
    button_goto_first->setText(QCoreApplication::translate("MainWindow", "처음으로", nullptr));
}
