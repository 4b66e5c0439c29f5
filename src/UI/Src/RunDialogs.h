// The dialogs of an update run, in the words of the failure catalogue where a
// failure has them: every failure's dialog with the way forward its buttons
// offer, the layout-change and storage questions, and the closing question that
// says what closing does to the device at this moment.
#ifndef ORVO4_RUNDIALOGS_H
#define ORVO4_RUNDIALOGS_H

#include "Cmd/FailureCatalogue.h"
#include "Cmd/UpdateRun.h"

#include <functional>

class BaseDialog;
class QWidget;

namespace RunDialogs {

// What the person chose in a failure's dialog.
enum class Answer
{
    Retry,         // the failed step again
    GiveUp,        // back to the firmware information
    GiveUpToStart, // back to the language page ("To the main")
};

// Whether the window shows a failure at all: a declined storage question is
// tried again silently, and a stop is the person's own doing.
bool shows(FailureCatalogue::Code code);
// The failure's dialog: title, blue line, text and detail line from the catalogue,
// and buttons that answer through `answered` once the dialog has closed.
BaseDialog* failure(const RunFailure& failure, std::function<void(Answer)> answered, QWidget* parent);
// The firmware needs the whole device erased: yes erases and writes everything.
BaseDialog* layoutChange(std::function<void(bool yes)> answered, QWidget* parent);
// The device's storage is wearing out: yes writes anyway.
BaseDialog* storageWarning(std::function<void(bool yes)> answered, QWidget* parent);
// Closing: its words say what closing does now; the end page's own button asks
// in its own words when nothing runs.
BaseDialog* closeQuestion(UpdateRun::CloseImpact impact, bool fromEndPage, std::function<void()> yes,
                          QWidget* parent);

} // namespace RunDialogs

#endif // ORVO4_RUNDIALOGS_H
