// What the engine calls back during a connection or a command: the blocks of
// C callbacks handed to it, and the functions the connection reports through.
#ifndef ORVO4_ICMDCALLBACK_H
#define ORVO4_ICMDCALLBACK_H

#include "Cmd/FlashToolApi.h"

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class CmdWrapper;
class SecureLinkLibrary;

class ICmdCallBack : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ICmdCallBack() override = default;

    virtual void setupConnBromCallbackStruct(CmdCallbackStruct* callbacks) = 0;
    virtual void setupConnDACallbackStruct(CmdCallbackStruct* callbacks) = 0;
    virtual void setupCmdCallbackStruct(CmdCallbackStruct* callbacks) = 0;
    virtual void setupStopCallbackStruct(StopCallbackStruct* callbacks) = 0;
    // Declared for checksum verification; no step asks for it.
    virtual void setupScatterChksumStruct(ChksumCallbackStruct* callbacks) = 0;
    virtual std::function<void(const std::string&)> getComPortStatusCallback() = 0;
    virtual std::function<void(const QString&)> getDAConnectedCallback() = 0;
    // The job whose command the engine runs now; null between jobs. A command
    // block's progress reaches that job.
    virtual void setRunningJob(CmdWrapper* /*job*/) {}
    // An engine call given one of these blocks has returned.
    virtual void engineCallReturned() {}
    // The secure-link library of this owner's engine calls, loaded on first use.
    virtual SecureLinkLibrary& secureLinkLibrary() = 0;
};

#endif // ORVO4_ICMDCALLBACK_H
