// One command document as a Qt object: hooks before and after it as signals,
// and the engine's progress for it (routed here by the attempt's callbacks
// while the job runs) turned into a signal handled on the thread that owns
// the wrapper.
#ifndef ORVO4_CMDWRAPPER_H
#define ORVO4_CMDWRAPPER_H

#include "ConsoleMode/IConsoleModeXMLInterface.h"
#include "Conn/Connection.h"
#include "XML/CmdGenerator/ICmdXMLGenerator.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Hook results written through an int*.
enum HookResult : int {
    HookHandled = 1000,
    HookNotHandled = 1008,
};

class CmdWrapper : public QObject, public IConsoleModeXMLInterface
{
    Q_OBJECT

public:
    using ProgressHandler = std::function<void(void*, unsigned int, unsigned long long, const QString&)>;

    explicit CmdWrapper(std::shared_ptr<ICmdXMLGenerator> generator);
    ~CmdWrapper() override;

    void loadXML(const QDomElement& parentElement) override;
    void saveXML(QDomDocument& document, QDomElement& parentElement) override;

    void setOperationProgressCallback(ProgressHandler handler);
    std::shared_ptr<ICmdXMLGenerator> getCmdXMLGenerator() const { return generator_; }

    int cb_before_cmd(std::shared_ptr<Connection> conn);
    int cb_after_cmd(std::shared_ptr<Connection> conn);

signals:
    void signal_before_cmd(int* p_cmd_result, std::shared_ptr<Connection> conn);
    void signal_after_cmd(int* p_cmd_result, std::shared_ptr<Connection> conn,
                          std::shared_ptr<ICmdXMLGenerator> iCmdXMLGenerator);
    void signal_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);

public slots:
    void slot_operation_progress(void* _this, uint progress, qulonglong data_xferd, QString info);

private:
    std::shared_ptr<ICmdXMLGenerator> generator_;
    ProgressHandler progressHandler_;
};

#endif // ORVO4_CMDWRAPPER_H
