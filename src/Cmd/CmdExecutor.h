// Runs one command document on a connected session, with its hooks before and after.
#ifndef ORVO4_CMDEXECUTOR_H
#define ORVO4_CMDEXECUTOR_H

#include "Cmd/FlashToolApi.h"

#include <memory>

class CmdWrapper;
class Connection;

class CmdExecutor
{
public:
    // Blocks for the whole command; throws AppException on any failure.
    static void execute(std::shared_ptr<Connection> conn, std::shared_ptr<CmdWrapper> wrapper,
                        CmdCallbackStruct* callbacks);
};

#endif // ORVO4_CMDEXECUTOR_H
