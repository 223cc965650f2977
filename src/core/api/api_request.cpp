/*
 * Fetches one URL with libcurl, blocking the calling thread, and gives back the answer's text or
 * the word ERROR. ApiRequest logs the URL, corrects the time-outs in state.settings and hands over
 * to perform, which returns either text or a Failure. A Failure becomes code 4444 and a log line
 * from failureLine; text is logged and returned. The URL and the answer both pass through
 * maskPassword on their way to the log, so a new log line carrying either needs the same step.
 */
#include "core/api/api_request.h"

#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <variant>

#include "core/api/transport_rule.h"
#include "core/foundation/query_text.h"
#include "core/state/program_state.h"

namespace
{
    struct Transfer
    {
        QByteArray body;
        bool tooLarge = false;
    };

    size_t collectBody(char *data, size_t size, size_t count, void *userData)
    {
        auto *transfer = static_cast<Transfer *>(userData);
        const size_t bytes = size * count;
        // Tested before appending, so body never exceeds the limit of 4194304 bytes: with 4194300
        // held, 4 more are accepted and 5 are refused.
        if (transfer->body.size() + qint64(bytes) > maxAnswerBytes)
        {
            transfer->tooLarge = true;
            return 0; // makes curl stop with a write error
        }
        transfer->body.append(data, qsizetype(bytes));
        return bytes;
    }

    struct Failure
    {
        QString description;
        long number = 0;
    };

    // Runs before a curl handle exists, so a refused URL causes no request at all.
    std::optional<Failure> refuseInsecure(const QString &url)
    {
        if (const auto reason = refusedTransport(QUrl(url)))
            return Failure{*reason, long(CURLE_UNSUPPORTED_PROTOCOL)};
        return std::nullopt;
    }

    struct CurlDeleter
    {
        void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
        void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    };

    // A Failure covers only what goes wrong below HTTP: the status is not read, so a 404 page
    // comes back as ordinary text.
    std::variant<QString, Failure> perform(const ProgramState &state, const QString &url)
    {
        if (const auto refused = refuseInsecure(url))
            return *refused;

        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            return Failure{QStringLiteral("The HTTP client could not be created"), long(CURLE_FAILED_INIT)};

        const Settings &settings = state.settings;
        const QByteArray urlBytes = url.toUtf8();
        const QByteArray userAgent = QByteArrayLiteral("User-Agent: ") + state.identity.UserAgent.toUtf8();
        // The User-Agent is the one header the program sets; curl's Accept goes.
        std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, userAgent.constData()));
        // release comes first because curl_slist_append returns the same list head, and a reset to
        // a pointer still owned would free the list. A name with nothing after the colon removes
        // curl's own header.
        headers.reset(curl_slist_append(headers.release(), "Accept:"));
        const QByteArray caFile = state.service.value(QString::fromLatin1(ServiceValue::caFile)).toUtf8();

        Transfer transfer;
        CURL *h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects stay unfollowed: refuseInsecure has checked this URL only, not a target named
        // by the server. The redirect's own body is returned.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
        {
            // An extra authority beside the system's own.
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
            curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        // curl has no separate resolve and send time-outs: the connect phase
        // gets resolve plus connect, the whole request all four together.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, resolveTimeoutMs + long(settings.ConnectTimeout));
        // With ConnectTimeout 5000 and ReceiveTimeout 10000, connecting may take 6000 ms and the
        // whole request 17000 ms.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         resolveTimeoutMs + long(settings.ConnectTimeout) + sendTimeoutMs + long(settings.ReceiveTimeout));
        // Stops early on an announced length over the limit; collectBody counts the bytes of an
        // answer that announces none.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxAnswerBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

        const CURLcode code = curl_easy_perform(h);
        // The flag is looked at before the general test, or an answer cut off by collectBody would
        // be logged as a write error.
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            return Failure{QStringLiteral("The answer is larger than 4 MiB"), long(CURLE_FILESIZE_EXCEEDED)};
        if (code != CURLE_OK)
            return Failure{QString::fromUtf8(curl_easy_strerror(code)), long(code)};
        return QString::fromUtf8(transfer.body);
    }

    // A time-out, for example, adds "4444),Timeout was reached" to the prefix and, for kinds that
    // want the number, "-----28".
    QString failureLine(const ApiKindInfo &info, const Failure &failure)
    {
        QString line = QString::fromLatin1(info.failurePrefix);
        if (info.failureCodeUnknown)
            line += QStringLiteral("UNKNOWN),");
        else
            line += QStringLiteral("4444),");
        line += failure.description;
        if (info.failureLineHasNumber)
            line += QStringLiteral("-----") + QString::number(failure.number);
        return line;
    }
}

namespace
{
    // The subscriber's password, wherever a request or its answer carries it:
    // after "pin=" as the request encodes it (it may hold "&" or blanks, which
    // the log's own pattern would cut short), and as a word of its own in an
    // answer that echoes it, raw, encoded or as XML text.
    QString maskPassword(const QString &line, const QString &password)
    {
        // An empty password would make the pattern below match between punctuation marks and
        // scatter asterisks through the line.
        if (password.isEmpty())
            return line;
        QString masked = line;
        const QString carried = QStringLiteral("pin=") + encodeQueryValue(password);
        masked.replace(carried, QStringLiteral("pin=***"), Qt::CaseInsensitive);
        // The ampersand goes first, or the ones that the other two replacements bring in would be
        // escaped a second time.
        const QString xmlText = QString(password)
                                    .replace(u'&', QStringLiteral("&amp;"))
                                    .replace(u'<', QStringLiteral("&lt;"))
                                    .replace(u'>', QStringLiteral("&gt;"));
        for (const QString &form : {password, encodeQueryValue(password), xmlText})
        {
            // With the password 123, "(123)" becomes "(***)" but 91234 stays, since a letter or
            // digit on either side makes it another word. Escaping lets a dot or plus in the
            // password match only itself.
            const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9])") + QRegularExpression::escape(form)
                                          + QStringLiteral("(?![A-Za-z0-9])"));
            masked.replace(word, QStringLiteral("***"));
        }
        return masked;
    }
}

QString ApiRequest(ProgramState &state, const QString &url, ApiKind kind)
{
    const ApiKindInfo &info = kindInfo(kind);
    DiagnosticLog &log = state.log;
    log.WriteLog(QString(12, u'-') + QString::fromLatin1(info.name) + QStringLiteral(" API REQUEST/RESPONSE")
                 + QString(12, u'-'));
    const QString &password = state.settings.Password;
    log.WriteLog(maskPassword(QStringLiteral("URL = ") + url, password));

    Settings &settings = state.settings;
    // Must precede perform, which reads both values from state.settings; the corrected values stay
    // there for later requests.
    settings.ConnectTimeout = sensibleTimeout(settings.ConnectTimeout, defaultConnectTimeout);
    settings.ReceiveTimeout = sensibleTimeout(settings.ReceiveTimeout, defaultReceiveTimeout);

    const auto outcome = perform(state, url);
    if (const Failure *failure = std::get_if<Failure>(&outcome))
    {
        state.LastErrorCode = QStringLiteral("4444");
        log.WriteLog(failureLine(info, *failure));
        log.WriteLog(LogDashes);
        return QStringLiteral("ERROR");
    }

    // The optional hook runs once the blocking transfer has answered; a failed request returns
    // without it.
    if (state.letWindowMessagesThrough)
        state.letWindowMessagesThrough();
    const QString body = std::get<QString>(outcome);
    log.WriteLog(maskPassword(QStringLiteral("RESPONSE = ") + body, password));
    return body;
}
