/*
 * Pairs an error code with its text and prepares the UTF-8 form once, at construction.
 */
#include "Cmd/AppException.h"

#include "Cmd/ErrorText.h"

AppException::AppException(int code, const QString& message, const char* function, const char* file, int line)
    : BaseException(function, file, line), message_(message), code_(code)
{
    // getErrorMsg() reads message_ and code_, so both must be set before this.
    what_ = getErrorMsg().toUtf8();
}

AppException::~AppException() = default;

const char* AppException::what() const noexcept
{
    return what_.constData();
}

QString AppException::getErrorMsg() const
{
    return message_.isEmpty() ? getErrorText(code_) : message_;
}

int AppException::getErrorCode() const
{
    return code_;
}
