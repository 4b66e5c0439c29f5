// The download agent's secure-link step: asks whether the agent demands it,
// reads the device's challenge values, has the secure-link library answer and
// sends the answer as the flash policy.
#ifndef ORVO4_DASLACMDHANDLER_H
#define ORVO4_DASLACMDHANDLER_H

#include <memory>

class Connection;
class SecureLinkLibrary;

class DASLACmdHandler
{
public:
    // The library is its owner's (the connection's engine callbacks) and outlives the step.
    explicit DASLACmdHandler(SecureLinkLibrary& library) : library_(library) {}
    virtual ~DASLACmdHandler() = default;

    static bool checkDASLAEnabled(std::shared_ptr<Connection> conn);
    // Throws AppException; a cancellation (code -3) ends the step quietly.
    void DASLAVerify(std::shared_ptr<Connection> conn);

private:
    void verify(const std::shared_ptr<Connection>& conn);

    SecureLinkLibrary& library_;
};

#endif // ORVO4_DASLACMDHANDLER_H
