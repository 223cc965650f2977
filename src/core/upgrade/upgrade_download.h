#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/upgrade/installer_file.h"

class ProgramState;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches the installer from the provisioned download URLs, one after the
// other until one gives it, into the private installer file. Runs on the
// event loop: the window and its questions stay live meanwhile.
//
// An attempt fails (4444, on to the next URL) on a transport error, a URL
// that is neither https nor loopback http, a redirect to another scheme, a
// status that is not 2xx, an answer shorter than its Content-Length, one
// larger than maxBytes, and (with UPGRADE_PUBLIC_KEY) a signature at URL +
// ".sig" that does not verify. An HTML answer holding "ERR:" is the service's
// refusal (5041) and ends the download at once.
class UpgradeDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpgradeDownload)

public:
    static constexpr qint64 defaultMaxBytes = qint64(1) << 30;

    explicit UpgradeDownload(ProgramState &state, QObject *parent = nullptr);
    ~UpgradeDownload() override;

    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    // Starts on the first URL.
    void start();
    // Stops the transfer and deletes what was saved; nothing is signalled after.
    void cancel();

    int urlIndex() const { return m_urlIndex; }

signals:
    // The wait animation: shown while no data has come for the attempt.
    void waitingChanged(bool waiting);
    // The bar and the line under the logo; text is empty when a new attempt starts.
    void progressChanged(qint64 value, qint64 maximum, const QString &text);
    void succeeded();
    // Every URL failed, or the service refused (5041); LastErrorCode holds code.
    void failed(const QString &code);

private:
    enum class Stage
    {
        Idle,
        Installer,
        Signature,
        Done,
    };

    void startAttempt();
    void get(const QString &url);
    void onResponseStart();
    void onDataAvailable();
    void onFinished();
    void finishInstaller();
    void finishSignature();
    void failAttempt(const QString &code, const QString &description);
    void succeed();
    void dropReply();
    QString currentUrl() const;

    ProgramState &m_state;
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    InstallerFile m_file;
    QStringList m_urls;
    QByteArray m_publicKey;
    qint64 m_maxBytes = defaultMaxBytes;
    Stage m_stage = Stage::Idle;
    int m_urlIndex = 0;

    // The current attempt.
    qint64 m_received = 0;
    qint64 m_size = 0;
    bool m_sizeKnown = false;
    bool m_responseStarted = false;
    bool m_downloadStarted = false;
    bool m_statusOk = false;
    bool m_html = false;
    QByteArray m_kept; // an HTML or error answer's text, or the signature
    QString m_refusal; // why the attempt was stopped by the program itself
};
