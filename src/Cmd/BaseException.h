// Root of the exceptions thrown by device work: it records where the fault was
// detected so that the log can point at it, while the user sees only the message.
#ifndef ORVO4_BASEEXCEPTION_H
#define ORVO4_BASEEXCEPTION_H

#include <QString>

#include <exception>
#include <string>

class BaseException : public std::exception
{
public:
    // The texts are not copied: pass string literals or other texts that outlive the exception.
    BaseException(const char* function, const char* file, int line);
    ~BaseException() override;

    virtual QString getErrorMsg() const = 0;
    virtual int getErrorCode() const = 0;

    // "(function, file, line)", at most 511 characters. A compiler signature as
    // function name is reduced to "Class::method" as in the log.
    std::string getLocation() const;

private:
    const char* function_;
    const char* file_;
    int line_;
};

#endif // ORVO4_BASEEXCEPTION_H
