#pragma once

#include <QDateTime>
#include <QString>
#include <functional>


// The daily diagnostic log "mmddyyyy.log" and the rotation of the engine's
// "sip.log", both in the per-user data folder. Every line is opened, appended
// and closed on its own, so other programs may read the file between lines.
// Nothing here ever reports a failure: a line that cannot be written is dropped.
class DiagnosticLog final
{
public:
    using Clock = std::function<QDateTime()>;

    // The log reads the DEBUG setting ("1": on) at every line; the clock
    // serves tests that need another day.
    DiagnosticLog(QString folder, const QString &debug, Clock clock = {});

    const QString &folder() const { return m_folder; }

    // Written only while Debug is exactly "1", and only into a day's file that a
    // marker has created.
    void WriteLog(const QString &text) const;
    // Whether WriteLog writes now: a line dear to make need not be made otherwise.
    bool writing() const { return m_debug == u"1"; }
    // Written always; creates the day's file when it is not there yet.
    void WriteLogMarker(const QString &text) const;
    // Moves a "sip.log" last changed on an earlier day to "SIP_mmddyyyy.log".
    void RotateSipLog() const;

    QString dailyFileName() const;

    // The time, ":", the text with secrets masked, and a line feed.
    QString formatLine(const QString &text) const;
    // "pin=" and "password=" values become "***".
    static QString maskSecrets(const QString &text);
    // The locale's long time format, without the time zone name.
    static QString longTimeText(const QTime &time);

    static QString dateStamp(const QDate &date); // mmddyyyy

private:
    enum class Creation
    {
        ExistingOnly,
        CreateIfMissing
    };
    void appendLine(const QString &text, Creation creation) const;

    QString m_folder;
    const QString &m_debug;
    Clock m_clock;
};

// The line of 66 dashes that closes a block of request lines.
inline const QString LogDashes = QString(66, u'-');
