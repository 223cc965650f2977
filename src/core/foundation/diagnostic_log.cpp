/*
 * Appends time-stamped lines, with secrets masked, to one log file per day, and sets an older SIP
 * log aside under the day it was last written. WriteLogMarker may create the day's file, while
 * WriteLog only adds to one that exists. Both go through appendLine and formatLine, and the
 * injected clock decides the file name as well as the time.
 */
#include "core/foundation/diagnostic_log.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "core/foundation/file_routines.h"
#include "core/foundation/paths.h"

namespace
{
    constexpr auto sipLogName = "sip.log";

    // Drops the time zone field ("t" and its runs) from a Qt time format,
    // leaving quoted literals alone.
    QString withoutZone(const QString &format)
    {
        // "HH:mm:ss t" becomes "HH:mm:ss", the trim taking the space left behind. A doubled quote
        // flips the flag twice and so changes nothing.
        QString out;
        bool quoted = false;
        for (const QChar c : format)
        {
            if (c == u'\'')
                quoted = !quoted;
            if (!quoted && c == u't')
                continue;
            out += c;
        }
        return out.trimmed();
    }
}

// An empty clock falls back to the system's local time.
DiagnosticLog::DiagnosticLog(QString folder, const QString &debug, Clock clock)
    : m_folder(std::move(folder))
    , m_debug(debug)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

QString DiagnosticLog::dateStamp(const QDate &date)
{
    return date.toString(QStringLiteral("MMddyyyy"));
}

QString DiagnosticLog::dailyFileName() const
{
    return dateStamp(m_clock().date()) + QStringLiteral(".log");
}

QString DiagnosticLog::longTimeText(const QTime &time)
{
    // A QTime carries no zone, hence the shortened format.
    const QLocale locale = QLocale::system();
    return locale.toString(time, withoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString DiagnosticLog::maskSecrets(const QString &text)
{
    // "PIN=1234&x=2" becomes "PIN=***&x=2": the key keeps its case, and the value ends at "&" or
    // white space.
    static const QRegularExpression secret(QStringLiteral("((?:pin|password)=)[^&\\s]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1***"));
    return masked;
}

QString DiagnosticLog::formatLine(const QString &text) const
{
    return longTimeText(m_clock().time()) + u':' + maskSecrets(text) + u'\n';
}

void DiagnosticLog::appendLine(const QString &text, Creation creation) const
{
    const QString path = m_folder + u'/' + dailyFileName();
    QIODevice::OpenMode mode = QIODevice::Append;
    if (creation == Creation::ExistingOnly)
        mode |= QIODevice::ExistingOnly;
    QFile file(path);
    // Asked before the open, which would itself create the file and hide that it is new.
    const bool isNew = !file.exists();
    if (isNew && creation == Creation::CreateIfMissing && !QFileInfo::exists(m_folder))
        Paths::makePrivateFolder(m_folder);
    if (!file.open(mode))
        return;
    // Narrowed to the owner before the first text is written.
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(formatLine(text).toUtf8());
}

void DiagnosticLog::WriteLog(const QString &text) const
{
    if (!writing())
        return;
    // Until the day's file exists, the open fails and the line is dropped silently.
    appendLine(text, Creation::ExistingOnly);
}

void DiagnosticLog::WriteLogMarker(const QString &text) const
{
    appendLine(text, FileExistsInFolder(m_folder, dailyFileName()) ? Creation::ExistingOnly
                                                                    : Creation::CreateIfMissing);
}

void DiagnosticLog::RotateSipLog() const
{
    const QString path = m_folder + u'/' + QString::fromLatin1(sipLogName);
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QDate changed = info.lastModified().date();
    // A file already written to today stays in place, so this has to run before the day's first
    // SIP line for yesterday's log to be moved.
    if (changed == m_clock().date())
        return;
    const QString target = m_folder + QStringLiteral("/SIP_") + dateStamp(changed) + QStringLiteral(".log");
    // QFile::rename refuses to replace an existing file, as the move must.
    if (!QFile::rename(path, target))
        WriteLog(QStringLiteral("Error Moving Sip Log."));
}
