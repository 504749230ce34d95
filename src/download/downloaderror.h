#pragma once

#include <QString>

#include <stdexcept>

// An error raised to the caller of a download operation (start, pause, resume). The job turns it into
// a log line of the form "<className>: <message>".
class DownloadError : public std::runtime_error
{
public:
    DownloadError(const QString &className, const QString &message)
        : std::runtime_error(message.toStdString()), m_className(className), m_message(message)
    {}

    QString className() const { return m_className; }
    QString message() const { return m_message; }

private:
    QString m_className;
    QString m_message;
};
