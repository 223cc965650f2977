#pragma once

#include <QByteArray>
#include <QString>

// The downloaded installer, "_ZQUP__UG.exe" in the private upgrade folder
// (0700). Each attempt creates the file afresh (exclusive creation, so an
// older file or a link planted in its place is never written through) with
// mode 0700; it is written chunk by chunk and removed on every failure.
class InstallerFile final
{
    Q_DISABLE_COPY_MOVE(InstallerFile)

public:
    InstallerFile() = default;
    ~InstallerFile();

    static QString folder();
    static QString path();

    // Makes the folder private if needed and creates the file; false (and
    // error() says why) when either cannot be done.
    bool create();
    bool isOpen() const { return m_fd >= 0; }
    bool append(const QByteArray &chunk);
    void close();
    // Closes the file and deletes it, if it is there.
    void remove();

    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
