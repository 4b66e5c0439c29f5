// The exception of every failing device step and load parse: an error code with a
// message. An empty message reads as the fixed text of the code.
#ifndef ORVO4_APPEXCEPTION_H
#define ORVO4_APPEXCEPTION_H

#include "Cmd/BaseException.h"

#include <QByteArray>
#include <QString>

class AppException : public BaseException
{
public:
    AppException(int code, const QString& message, const char* function, const char* file, int line);
    AppException(const AppException&) = default;
    AppException& operator=(const AppException&) = default;
    ~AppException() override;

    // The shown message in UTF-8, for handlers that only know std::exception.
    const char* what() const noexcept override;
    QString getErrorMsg() const override;
    int getErrorCode() const override;

private:
    QString message_;
    int code_;
    // what() must hand out a pointer that lives as long as the exception.
    QByteArray what_;
};

// Throw from the enclosing function, recording it with the source position.
#define THROW_APP_EXCEPTION(code, message)                                                                   \
    throw AppException((code), (message), __PRETTY_FUNCTION__, __FILE__, __LINE__)
// Throw under a function name the caller states ("AsyncFlashXMLLoader::loadFlashXmlFile").
#define THROW_APP_EXCEPTION_AS(code, message, function)                                                      \
    throw AppException((code), (message), (function), __FILE__, __LINE__)

#endif // ORVO4_APPEXCEPTION_H
