// The description of one wizard dialog: its kind, texts and up to three
// actions. BaseDialog is built from it.
#ifndef ORVO4_DIALOGSPEC_H
#define ORVO4_DIALOGSPEC_H

#include <QObject>
#include <QString>
#include <functional>
#include <utility>

struct DialogSpec
{
    using Action = std::function<void()>;

    // 0: yes and no buttons; any other value: one OK button.
    quint8 kind = 1;
    QString title;
    QString blueText;
    QString blackText;
    QString yesText;
    QString noText;
    Action yesAction;
    Action noAction;
    Action okAction;

    DialogSpec(quint8 kind_, QString title_, QString blueText_, QString blackText_, Action yesAction_ = {},
               Action noAction_ = {}, Action okAction_ = {})
        : DialogSpec(kind_, std::move(title_), std::move(blueText_), std::move(blackText_), QObject::tr("예"),
                     QObject::tr("아니오"), std::move(yesAction_), std::move(noAction_), std::move(okAction_))
    {
    }

    DialogSpec(quint8 kind_, QString title_, QString blueText_, QString blackText_, QString yesText_,
               QString noText_, Action yesAction_, Action noAction_, Action okAction_)
        : kind(kind_), title(std::move(title_)), blueText(std::move(blueText_)), blackText(std::move(blackText_)),
          yesText(std::move(yesText_)), noText(std::move(noText_)), yesAction(std::move(yesAction_)),
          noAction(std::move(noAction_)), okAction(std::move(okAction_))
    {
    }
};

#endif // ORVO4_DIALOGSPEC_H
