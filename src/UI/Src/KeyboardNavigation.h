// Makes the main window usable without a mouse: a Tab order that follows
// each page, Enter on the focused button, a visible focus on the buttons
// (their style sheets hide the style's own focus frame), the primary button of
// each page focused when the page shows (the connect page has none: its only
// button leaves the wait, and Tab reaches it), the device chosen with the Left
// and Right keys, and names for the buttons that show only a picture.
// It works on the window's typed form.
#ifndef ORVO4_KEYBOARDNAVIGATION_H
#define ORVO4_KEYBOARDNAVIGATION_H

#include <QObject>

class QPushButton;
class QStackedWidget;
class QWidget;
class Ui_MainWindow;

class KeyboardNavigation : public QObject
{
    Q_OBJECT

public:
    // The look a focused button gets on top of its own style sheet.
    static const char* const kFocusStyle;

    // connectBack: the connect page's way back to the start, made in code beside the form.
    KeyboardNavigation(QWidget* window, const Ui_MainWindow& form, QPushButton* connectBack);

    // The first model page and the last one the device arrows lead to.
    static constexpr int kFirstModel = 0;
    static constexpr int kLastModel = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTabOrder();
    void styleButtons();
    void nameButtons();
    // Puts the focus on the primary button of the page now shown.
    void focusShownPage();
    void chooseModel(int step);

    QWidget* window;
    // Owned by the window, which owns this object too.
    const Ui_MainWindow& form_;
    QPushButton* connectBack_;
};

#endif // ORVO4_KEYBOARDNAVIGATION_H
