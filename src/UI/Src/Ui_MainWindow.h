// The main window's form: a fixed-geometry widget tree built in code, in the
// shape of a generated Designer form. Object names are the interface: the
// window's handlers are connected to the widgets by name.
#ifndef ORVO4_UI_MAINWINDOW_H
#define ORVO4_UI_MAINWINDOW_H

// The widget headers come with the form, as with a generated one, so that its
// users can reach every widget's interface through this header alone.
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

// The members are plain pointers without initialisers and the class has no destructor. Until they
// are assigned they hold no usable value, and destroying the form deletes no widget. By Qt's rule
// a widget belongs to its parent, so these pointers must not be used once the window's widget tree
// is gone. Copying the form copies the pointers, not the widgets.
class Ui_MainWindow
{
public:
    QWidget* centralwidget;
    QStackedWidget* stackedWidget;

    // Language page
    QWidget* SelectLanguagePage;
    QLabel* label_bg_select_language;
    QLabel* label_kelvra_select_language;
    QLabel* label_title_select_language;
    QPushButton* button_start_select_language;
    QComboBox* comboBox_select_language;
    QLabel* label_program_version_select_language;
    QTabWidget* tabWidget;

    // Wizard page with the step indicator
    QWidget* MainStackPage;
    // Steps 2 to 6 have two labels each, a plain one and a "text" one, with four lines beside
    // them. The declarations are not in step order, so highlighting a step means picking both
    // labels by name, for example label_step3_download and label_step3_text_download.
    QLabel* label_step2_text_firmware_info;
    QLabel* label_step3_download;
    QLabel* label_step4_connect_device;
    QFrame* line_2;
    QLabel* label_step2_firmware_info;
    QFrame* line_3;
    QLabel* label_program_version_main;
    QLabel* label_step3_text_download;
    QLabel* label_step5_update;
    QLabel* label_step4_text_connect_device;
    QLabel* label_step6_complete;
    QLabel* label_step5_text_update;
    QLabel* label_step6_text_complete;
    QFrame* line_4;
    QFrame* line_5;
    // This stack is separate from stackedWidget above. Switching the page of one leaves the
    // other's current page as it was, so reaching a wizard page may need both to be set.
    QStackedWidget* stackedWidget_main;

    // Device selection
    QWidget* page_select_device;
    QFrame* frame_select_device;
    QLabel* label_11;
    // Six device pages are listed below, each with its own previous and next buttons where it has
    // them, so a handler on one button covers one page only. The names do not follow one pattern:
    // button_next_device_orvo3_2 is listed under page_orvo2, and
    // button_previous_device_orvo2lite_3 under page_orvo2lite. Take the exact name, suffix
    // included, before connecting or renaming one.
    QStackedWidget* stackedWidget_select_device;
    QWidget* page_orvo3;
    QWidget* widget_5;
    QLabel* label_14;
    QLabel* label_13;
    QLabel* label_12;
    QWidget* page_orvo2;
    QWidget* widget_6;
    QLabel* label_15;
    QLabel* label_26;
    QLabel* label_27;
    QPushButton* button_next_device_orvo2;
    QPushButton* button_previous_device_orvo2;
    QWidget* widget_12;
    QLabel* label_21;
    QLabel* label_22;
    QPushButton* button_next_device_orvo3_2;
    QWidget* widget_13;
    QLabel* label_24;
    QLabel* label_25;
    QPushButton* button_previous_device_orvo2lite_2;
    QWidget* page_orvo2lite;
    QWidget* widget_7;
    QLabel* label_31;
    QLabel* label_32;
    QLabel* label_33;
    QWidget* widget_14;
    QLabel* label_28;
    QLabel* label_29;
    QPushButton* button_previous_device_orvo2lite_3;
    QWidget* page_orvo;
    QPushButton* button_next_device_orvo;
    QPushButton* button_previous_device_orvo;
    QWidget* widget_8;
    QLabel* label_39;
    QLabel* label_40;
    QLabel* label_41;
    QWidget* page_pelta10;
    QPushButton* button_next_device_pelta10;
    QPushButton* button_previous_device_pelta10;
    QWidget* widget_9;
    QLabel* label_42;
    QLabel* label_43;
    QLabel* label_49;
    QWidget* page_quillbox;
    QPushButton* button_previous_device_quillbox;
    QWidget* widget_10;
    QLabel* label_50;
    QLabel* label_51;
    QLabel* label_52;
    QPushButton* button_next_select_device;

    // Firmware information
    QWidget* page_firmware_info;
    QPushButton* button_next_firmware_info_2;
    QFrame* frame_firmware_info_2;
    QLabel* label_device_name_firmware_info;
    QPushButton* button_release_note_firmware_info;
    QLabel* label_format_info_firmware_info;
    QWidget* widget_15;
    QLabel* label_firmware_text_firmware_info;
    QLabel* label_firmware_version_firmware_info;
    QWidget* widget;
    // The only layout among the members; it is not a widget, so it cannot be shown, hidden or
    // disabled like its neighbours.
    QHBoxLayout* horizontalLayout;
    QCheckBox* checkBox_format_firmware_info;
    QPushButton* button_previous_firmware_info_2;

    // Download and extraction
    QWidget* page_download_file;
    // Download and extraction each have their own page, progress bar, state label and info label.
    // Progress must go to the set of the phase that is running, because writing to the other
    // page's bar changes nothing the person can see. File size, remaining time and firmware
    // version have labels on the download side only.
    QStackedWidget* stackedWidget_download_2;
    QWidget* page_download_2;
    QLabel* label_info_download_2;
    QProgressBar* progressBar_download_2;
    QLabel* label_state_download_2;
    QLabel* label_fileSize_download_2;
    QLabel* label_remainingTime_download;
    QLabel* label_fwVersion_download;
    QWidget* page_unzip_2;
    QProgressBar* progressBar_unzip_2;
    QLabel* label_state_unzip_2;
    QLabel* label_info_unzip_2;

    // Device connection
    QWidget* page_connect_device_2;
    QStackedWidget* stackedWidget_connect_device;
    QWidget* page_request_connection;
    QFrame* frame;
    QLabel* label_info_connect_device_2;
    QLabel* label_png_connect_device;
    QLabel* label_text_dc_connect_device;
    QLabel* label_text_cm_conn_error_ts;
    QLabel* label_text_cm_orvo4_only;
    QWidget* page_device_connected;
    QFrame* frame_2;
    QLabel* label_info_device_connected;
    QLabel* label_image_device_connected;
    QLabel* label_name_device_connected;
    QPushButton* button_update_device_connected;

    // Update
    QWidget* page_update_start;
    // Despite its name this stack is listed with the update page, not with the download; the
    // download's own stack is stackedWidget_download_2.
    QStackedWidget* stackedWidget_download_4;
    QWidget* page_update_2;
    QLabel* label_info_update_2;
    QLabel* label_state_update_2;
    QProgressBar* progressBar_update;
    QLabel* label_connect_device_update_2;
    QLabel* label_percentage_update;

    // Completion
    QWidget* page_update_complete;
    QPushButton* button_quit_program;
    QFrame* frame_17;
    // Three information pages follow. The first lists no paging button, the second has both next
    // and previous, and the last has previous and button_goto_first.
    QStackedWidget* stackedWidget_complete_2;
    QWidget* page_install_info_4;
    QLabel* label_88;
    QLabel* label_update_complete_info;
    QWidget* page_install_info_5;
    QLabel* label_install_info_image_4;
    QWidget* widget_16;
    QPushButton* button_next_install_info_3;
    QLabel* label_5;
    QLabel* label_6;
    QWidget* widget_17;
    QPushButton* button_previous_install_info_4;
    QLabel* label_16;
    QLabel* label_17;
    QWidget* page_install_info_6;
    QLabel* label_install_info_image_5;
    QWidget* widget_18;
    QPushButton* button_previous_install_info_5;
    QLabel* label_18;
    QLabel* label_19;
    QPushButton* button_goto_first;

    void setupUi(QMainWindow* MainWindow);
    // Kept apart from setupUi so that the texts can be set again on existing widgets, as after a
    // language change. It needs the widgets to exist, so setupUi comes first.
    void retranslateUi(QMainWindow* MainWindow);
};

namespace Ui {
// Adds no members; it only gives the form the name Ui::MainWindow, so that a window class called
// MainWindow can exist outside the namespace without a clash.
class MainWindow : public Ui_MainWindow
{
};
} // namespace Ui

#endif // ORVO4_UI_MAINWINDOW_H
