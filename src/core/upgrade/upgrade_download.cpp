/*
 * Downloads the installer over the event loop, trying the URLs in order. Each attempt resets its
 * state, sends a request and collects the answer through the reply's signals; the end of the reply
 * then decides whether to fail, to succeed, or to fetch the signature with a second request. The
 * stage tells the shared handlers which of the two requests is running. Failures meet in
 * failAttempt, which deletes the file and either starts the next URL or reports the end. A stop
 * made by the program itself leaves its reason in m_refusal before the reply is aborted.
 */
#include "core/upgrade/upgrade_download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <algorithm>

#include "core/api/api_call.h"
#include "core/client/api_client.h"
#include "core/client/transport_rule.h"
#include "core/state/program_state.h"
#include "core/upgrade/installer_signature.h"
#include "core/upgrade/upgrade_progress.h"

namespace
{
    // This code ends the whole download in failAttempt; with the other one the next URL is tried.
    const QString serviceRefusal = QStringLiteral("5041");
    const QString transportFailure = QStringLiteral("4444");
    // What an error answer or a signature may take in memory.
    constexpr qint64 keptBytesLimit = 4 * 1024 * 1024;
    constexpr qint64 signatureBytesLimit = 1024;

    QString headersText(const QNetworkReply &reply)
    {
        QString text;
        for (const auto &[name, value] : reply.rawHeaderPairs())
            text += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value)
                    + QStringLiteral("\r\n");
        return text;
    }
}

UpgradeDownload::UpgradeDownload(ProgramState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_network(new QNetworkAccessManager(this))
    , m_urls(state.config.DownloadUrls)
    , m_publicKey(ed25519PublicKey(state.service.value(QString::fromLatin1(ServiceValue::upgradePublicKey))))
{
}

UpgradeDownload::~UpgradeDownload()
{
    dropReply();
}

QString UpgradeDownload::currentUrl() const
{
    // value() gives an empty string for an index outside the list, so an empty URL list does not
    // assert here.
    return m_urls.value(m_urlIndex);
}

void UpgradeDownload::start()
{
    m_urlIndex = 0;
    Settings &settings = m_state.settings;
    // The defaults are written into the shared settings, so they stay in force there after the
    // download.
    if (settings.ConnectTimeout == 0)
        settings.ConnectTimeout = defaultConnectTimeout;
    if (settings.ReceiveTimeout == 0)
        settings.ReceiveTimeout = defaultReceiveTimeout;
    m_state.log.WriteLog(
        QStringLiteral("-----------------------------------TRYING UPGRADE---------------------------------------"));
    startAttempt();
}

void UpgradeDownload::startAttempt()
{
    // Everything that belongs to one attempt starts over, while m_urlIndex stays as start() or
    // failAttempt set it. A refusal left from the attempt before would make onFinished fail this
    // one too.
    m_received = 0;
    m_size = 0;
    m_sizeKnown = false;
    m_responseStarted = false;
    m_downloadStarted = false;
    m_statusOk = false;
    m_html = false;
    m_kept.clear();
    m_refusal.clear();
    m_stage = Stage::Installer;
    emit waitingChanged(true);
    m_state.log.WriteLog(QStringLiteral("URL =") + currentUrl());
    get(currentUrl());
}

void UpgradeDownload::get(const QString &url)
{
    dropReply();
    const QUrl target(url);
    if (const auto refused = refusedTransport(target))
    {
        // Told on the next turn of the loop, as a transport error would be.
        const QString reason = *refused;
        // Queuing also keeps failAttempt and startAttempt from calling each other deeper and
        // deeper over a row of refused URLs. If cancel() comes first, the stage is Done and
        // failAttempt ignores the call.
        QMetaObject::invokeMethod(
            this, [this, reason] { failAttempt(transportFailure, reason); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_state.identity.UserAgent);
    // With this policy Qt holds each redirect until redirectAllowed() is emitted, which the
    // handler below does after its check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The time-outs bound silence, not the whole transfer, which may be long.
    request.setTransferTimeout(
        std::max(int(resolveTimeoutMs) + m_state.settings.ConnectTimeout, m_state.settings.ReceiveTimeout));
    const QString caFile = m_state.service.value(QString::fromLatin1(ServiceValue::caFile));
    if (!caFile.isEmpty())
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The file's certificates are added to the default ones and do not replace them.
        tls.addCaCertificates(caFile);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply, target](const QUrl &to) {
        // The scheme must equal that of the URL first asked for, so https to http is refused even
        // where plain http to the new host would pass refusedTransport.
        if (to.scheme().compare(target.scheme(), Qt::CaseInsensitive) == 0 && !refusedTransport(to))
        {
            // The answer that counts is the one at the end of the redirects.
            m_responseStarted = false;
            m_received = 0;
            m_kept.clear();
            emit reply->redirectAllowed();
            return;
        }
        // The reason is stored before abort(), since aborting emits finished and onFinished reads
        // it there.
        m_refusal = QStringLiteral("Redirect to %1 refused").arg(to.toDisplayString());
        reply->abort();
    });
    if (m_stage == Stage::Installer)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &UpgradeDownload::onResponseStart);
        connect(reply, &QNetworkReply::readyRead, this, &UpgradeDownload::onDataAvailable);
    }
    else
    {
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            // Asks for one byte more than the limit allows, so an oversized signature shows
            // without being read whole: with 1000 bytes held at most 25 are read, and a total of
            // 1025 trips the check.
            m_kept += reply->read(signatureBytesLimit + 1 - m_kept.size());
            if (m_kept.size() > signatureBytesLimit)
            {
                m_refusal = QStringLiteral("The signature is larger than %1 bytes").arg(signatureBytesLimit);
                reply->abort();
            }
        });
    }
    connect(reply, &QNetworkReply::finished, this, &UpgradeDownload::onFinished);
}

void UpgradeDownload::onResponseStart()
{
    QNetworkReply *reply = m_reply;
    // metaDataChanged can come more than once; the flag lets one answer be examined and logged
    // once.
    if (!reply || m_responseStarted)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    // A redirect's own headers come first; the redirected signal decides on it.
    if (status.toInt() >= 300 && status.toInt() <= 399 && reply->hasRawHeader("Location"))
        return;
    m_responseStarted = true;
    bool known = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    // A missing, unreadable or negative length counts as unknown, which turns off the length check
    // in finishInstaller and changes the scale of the progress bar.
    m_sizeKnown = known && length >= 0;
    m_size = m_sizeKnown ? length : 0;
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    m_statusOk = status.toInt() >= 200 && status.toInt() <= 299;
    m_html = contentType.toLower().contains(QStringLiteral("text/html"));

    DiagnosticLog &log = m_state.log;
    log.WriteLog(QStringLiteral("RESPONSE START"));
    log.WriteLog(QStringLiteral("*Status* ") + status.toString() + QStringLiteral(" Content Type: ") + contentType);
    log.WriteLog(QStringLiteral("*Headers*"));
    log.WriteLog(headersText(*reply));

    // Refuses by the announced length before the body is saved. An answer without a length is
    // caught by the count in onDataAvailable.
    if (m_sizeKnown && m_size > m_maxBytes)
    {
        m_refusal = QStringLiteral("The installer of %1 bytes is larger than the limit of %2").arg(m_size).arg(m_maxBytes);
        reply->abort();
    }
}

void UpgradeDownload::onDataAvailable()
{
    QNetworkReply *reply = m_reply;
    // An aborted reply is closed: nothing more is read from it.
    if (!reply || !m_responseStarted || !reply->isOpen())
        return;
    // Takes whatever is buffered, and onFinished calls this method once more, so an empty chunk is
    // normal.
    const QByteArray chunk = reply->readAll();
    emit waitingChanged(false);
    if (chunk.isEmpty())
        return;
    if (!m_downloadStarted)
    {
        m_downloadStarted = true;
        m_state.log.WriteLog(QStringLiteral("RESULT = Download Started..."));
    }
    m_received += chunk.size();
    // Checked before the chunk is written, so the file does not grow past the limit.
    if (m_received > m_maxBytes)
    {
        m_refusal = QStringLiteral("The answer is larger than the limit of %1 bytes").arg(m_maxBytes);
        reply->abort();
        return;
    }
    // An error page is never saved as an installer; an HTML text is kept to
    // look for the service's "ERR:".
    if (m_html || !m_statusOk)
    {
        // Text beyond the limit is dropped and the attempt goes on; a refusal is looked for in the
        // part kept.
        if (m_kept.size() < keptBytesLimit)
            m_kept += chunk.left(keptBytesLimit - m_kept.size());
    }
    // An HTML answer with a success status goes both into m_kept and into the file; if
    // finishInstaller finds a refusal in the text, failAttempt removes the file.
    if (m_statusOk)
    {
        // The file is created with the first chunk to be saved, so an error answer creates none.
        if (!m_file.isOpen() && !m_file.create())
        {
            m_refusal = m_file.error();
            reply->abort();
            return;
        }
        if (!m_file.append(chunk))
        {
            m_refusal = m_file.error();
            reply->abort();
            return;
        }
    }
    // Without a known size the scale is 100 and the value is capped to it: 4096 bytes received are
    // signalled as 100 of 100.
    const qint64 maximum = m_sizeKnown ? m_size : 100;
    emit progressChanged(std::min(m_received, maximum), maximum,
                         upgradeProgressText(m_received, double(m_size) / 1048576.0));
}

void UpgradeDownload::onFinished()
{
    QNetworkReply *reply = m_reply;
    // A finished signal from a reply that is no longer the current one must not end the present
    // attempt.
    if (!reply || sender() != reply)
        return;
    if (m_stage == Stage::Installer)
        onDataAvailable(); // whatever came with the end
    // The outcome is copied out first, because dropReply clears m_reply and gives the reply up for
    // deletion.
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_stage == Stage::Signature && error == QNetworkReply::NoError && reply->isOpen())
        m_kept += reply->read(signatureBytesLimit + 1 - m_kept.size());
    dropReply();

    // Must come before the error check: the program's own abort() also ends in
    // OperationCanceledError and would be told as a time-out.
    if (!m_refusal.isEmpty())
    {
        failAttempt(transportFailure, m_refusal);
        return;
    }
    // An HTML page with an error status (which Qt reports as an error) may
    // still hold the service's refusal.
    const bool htmlErrorPage = m_stage == Stage::Installer && m_responseStarted && m_html && !m_statusOk;
    if (error != QNetworkReply::NoError && !htmlErrorPage)
    {
        // Qt reports an expired transfer time-out as a cancelled operation. The program's own
        // stops have left through m_refusal above, or were disconnected by dropReply.
        failAttempt(transportFailure, error == QNetworkReply::OperationCanceledError
                                          ? QStringLiteral("No answer within the time-out")
                                          : errorText);
        return;
    }
    if (m_stage == Stage::Signature)
    {
        if (status < 200 || status > 299)
        {
            failAttempt(transportFailure, QStringLiteral("The signature's answer has the status %1").arg(status));
            return;
        }
        finishSignature();
        return;
    }
    if (htmlErrorPage)
    {
        const QString text = QString::fromUtf8(m_kept);
        if (text.toLower().contains(QStringLiteral("err:")))
            failAttempt(serviceRefusal, ExtractBody(text));
        else
            failAttempt(transportFailure, QStringLiteral("The answer's status is %1").arg(status));
        return;
    }
    finishInstaller();
}

void UpgradeDownload::finishInstaller()
{
    if (m_html)
    {
        const QString text = QString::fromUtf8(m_kept);
        if (text.toLower().contains(QStringLiteral("err:")))
        {
            failAttempt(serviceRefusal, ExtractBody(text));
            return;
        }
    }
    // Also catches an answer whose start was not recorded, since startAttempt sets the flag to
    // false.
    if (!m_statusOk)
    {
        failAttempt(transportFailure, QStringLiteral("The answer's status is not a success"));
        return;
    }
    // A connection may close early without a transport error: 4000 bytes of an announced 5000 fail
    // here.
    if (m_sizeKnown && m_received != m_size)
    {
        failAttempt(transportFailure,
                    QStringLiteral("The answer ended after %1 of its %2 bytes").arg(m_received).arg(m_size));
        return;
    }
    if (!m_file.isOpen() && !m_file.create())
    {
        // An empty answer still leaves an (empty) installer, as any answer would.
        failAttempt(transportFailure, m_file.error());
        return;
    }
    // Closed before anything else uses it: the signature check opens it again by path, and Linux
    // does not execute a file still open for writing.
    m_file.close();
    if (m_publicKey.isEmpty())
    {
        succeed();
        return;
    }
    // The stage changes before get(), which picks the reply's handlers by it. m_kept is emptied
    // because it now gathers the signature, and page text left in it would spoil the check.
    m_stage = Stage::Signature;
    m_kept.clear();
    get(currentUrl() + QStringLiteral(".sig"));
}

void UpgradeDownload::finishSignature()
{
    if (!installerSignatureVerifies(m_publicKey, InstallerFile::path(), m_kept))
    {
        failAttempt(transportFailure, QStringLiteral("The installer's signature does not verify"));
        return;
    }
    succeed();
}

void UpgradeDownload::succeed()
{
    m_stage = Stage::Done;
    // With a known size the last chunk has already filled the bar; otherwise this sends the final
    // count on a full bar.
    if (!m_sizeKnown)
        emit progressChanged(100, 100, upgradeProgressText(m_received, 0.0));
    m_state.log.WriteLog(QStringLiteral("Upgrade Download Successful."));
    emit succeeded();
}

void UpgradeDownload::failAttempt(const QString &code, const QString &description)
{
    // Lets a queued refusal that arrives after cancel() or after the end pass without effect.
    if (m_stage == Stage::Idle || m_stage == Stage::Done)
        return;
    m_state.LastErrorCode = code;
    m_state.log.WriteLog(QStringLiteral("Upgrade API failed. (") + code + QStringLiteral("),") + description);
    m_state.log.WriteLog(LogDashes);
    m_file.remove();
    // With three URLs, index 2 is the last: 2 < 2 is false and the failure is final. An empty list
    // compares 0 < -1 and ends at once as well.
    if (code != serviceRefusal && m_urlIndex < m_urls.size() - 1)
    {
        ++m_urlIndex;
        emit progressChanged(0, 100, QString());
        startAttempt();
        return;
    }
    m_stage = Stage::Done;
    emit waitingChanged(false);
    emit progressChanged(0, 100, QString());
    emit failed(code);
}

void UpgradeDownload::cancel()
{
    // Done comes first so that a failure still queued is ignored. The reply goes before the file,
    // since a late chunk could otherwise create the file again.
    m_stage = Stage::Done;
    dropReply();
    m_file.remove();
}

void UpgradeDownload::dropReply()
{
    if (QNetworkReply *reply = m_reply)
    {
        // The order matters: abort() may emit finished at once, so the pointer is cleared and the
        // signals are cut before it, or onFinished would run for a dropped reply. deleteLater is
        // needed because this can run inside one of the reply's own signals.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
