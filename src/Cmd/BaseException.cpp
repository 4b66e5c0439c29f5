#include "Cmd/BaseException.h"

#include "Utility/Logger.h"

#include <cstdio>

BaseException::BaseException(const char* function, const char* file, int line)
    : function_(function), file_(file), line_(line)
{
}

BaseException::~BaseException() = default;

std::string BaseException::getLocation() const
{
    // The location is built in a fixed buffer so that a freak function name or
    // path cannot make the log line unbounded.
    char buffer[512];
    const std::string function = Logger::functionName(function_ ? function_ : "");
    std::snprintf(buffer, sizeof(buffer), "(%s, %s, %d)", function.c_str(), file_ ? file_ : "", line_);
    return std::string(buffer);
}
