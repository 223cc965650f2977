/*
 * Builds and sends the service's signed requests and keeps the login session alive while doing so.
 * CallApi is the centre: it takes its turn, sets the path hash, then loops through prepareDigest,
 * buildApiUrl and ApiRequest until data comes or it gives up. A challenge in the answer supplies a
 * new nonce, and if the session itself has expired, reauthenticate fetches a new session id from
 * the authentication servers. All of them share the ApiSession in state.apiClient, so the hash
 * inputs must be set before the response is computed, and the response before the URL is built.
 */
#include "core/api/api_call.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/client/api_client.h"
#include "core/api/server_walk.h"
#include "core/api/xml_answer.h"
#include "core/state/program_state.h"
#include "core/settings/setting_names.h"
#include "core/foundation/md5.h"
#include "core/foundation/query_text.h"
#include "core/foundation/scrambler.h"
#include "core/foundation/vb_number.h"

int PickRandom(int low, int high)
{
    // bounded leaves out its upper limit, so 1 is added to make high reachable; the wider type
    // keeps that sum from overflowing at the largest int.
    return int(QRandomGenerator::global()->bounded(qint64(low), qint64(high) + 1));
}

QString HexPad8(qint64 number)
{
    // Pads but does not cut: 20000 gives "00004E20", and a number of more than eight digits stays
    // longer.
    return QString::number(number, 16).toUpper().rightJustified(8, u'0');
}

QString ExtractBody(const QString &text)
{
    const qsizetype open = text.indexOf(QStringLiteral("<body>"), 0, Qt::CaseInsensitive);
    if (open < 0)
        return text;
    // 6 is the length of the opening tag. Text lacking either tag is returned whole, and a body
    // tag with attributes is not recognised.
    const qsizetype start = open + 6;
    const qsizetype close = text.indexOf(QStringLiteral("</body>"), start, Qt::CaseInsensitive);
    if (close < 0)
        return text;
    return text.mid(start, close - start);
}

QString ha2Path(const QString &url, ApiKind kind)
{
    const ApiKindInfo &info = kindInfo(kind);
    // An empty path means the kind has none to hash, and setHa2ForUrl then leaves the session's
    // sHa2 as an earlier call set it.
    if (!info.defaultPath)
        return {};
    const QString fallback = QString::fromLatin1(info.defaultPath);
    if (info.alwaysDefaultPath)
        return fallback;
    // Searching from the 10th character skips the "//" after the scheme.
    const qsizetype slash = url.indexOf(u'/', 9);
    const qsizetype question = url.indexOf(u'?', 9);
    if (slash < 0 || question < 0 || question < slash)
        return fallback;
    // The query is left out of the hashed path: "/a/b?x=1" after the host gives "/a/b".
    return url.mid(slash, question - slash);
}

void setHa2ForUrl(ApiSession &session, const QString &url, ApiKind kind)
{
    const QString path = ha2Path(url, kind);
    if (!path.isEmpty())
        session.sHa2 = Md5Hex(QStringLiteral("GET:") + path);
}

// The response value of HTTP Digest authentication with qop "auth". The order of the parts is
// fixed, and nc and cnonce must be sent exactly as they were hashed here.
QString digestResponse(const QString &ha1, const QString &nonce, const QString &nc, const QString &cnonce,
                       const QString &ha2)
{
    return Md5Hex(ha1 + u':' + nonce + u':' + nc + u':' + cnonce + QStringLiteral(":auth:") + ha2);
}

void prepareDigest(ApiSession &session)
{
    // The count rises before hashing, so a retry with the same nonce still carries a new nc. sHa1,
    // sNonce and sHa2 must already be in place.
    ++session.intNonceCount;
    session.sNc = HexPad8(session.intNonceCount);
    session.intCnonce = PickRandom(5000, 20000);
    session.sCnonce = HexPad8(session.intCnonce);
    session.sResponse = digestResponse(session.sHa1, session.sNonce, session.sNc, session.sCnonce, session.sHa2);
}

namespace
{
    // Sends the values the last prepareDigest left in the session; changing one of them in between
    // would make the response no longer match.
    QString digestBlock(const ApiSession &session)
    {
        return QStringLiteral("&session_id=") + session.sSessionId + QStringLiteral("&response=") + session.sResponse
               + QStringLiteral("&nc=") + session.sNc + QStringLiteral("&cnonce=") + session.sCnonce;
    }

    QString apiUser(const ProgramState &state)
    {
        return state.service.value(QString::fromLatin1(ServiceValue::apiUser));
    }
}

QString buildApiUrl(const ProgramState &state, const QString &baseUrl, ApiKind kind, const ApiQuery &query)
{
    const ApiSession &session = state.apiClient.session;
    QString url = baseUrl;
    if (kind == ApiKind::Provision)
    {
        const Identity &id = state.identity;
        // No "?" is added for this kind, unlike the others below, so baseUrl has to end where the
        // first parameter can follow.
        url += QStringLiteral("version=") + id.AppVersion + QStringLiteral("&platform_id=") + id.PlatformId
               + QStringLiteral("&os_name=") + id.OsName
               + QStringLiteral("&os_version=") + id.OsVersion + QStringLiteral("&brand=") + id.Brand
               + digestBlock(session);
        if (!state.settings.Mode.isEmpty())
            url += QStringLiteral("&mode=") + encodeQueryValue(state.settings.Mode);
        return url.trimmed();
    }

    url += QStringLiteral("?account=") + encodeQueryValue(state.settings.UserId) + QStringLiteral("&pin=")
           + encodeQueryValue(state.settings.Password) + digestBlock(session);
    switch (kind)
    {
    case ApiKind::Cdr:
        url += QStringLiteral("&count=") + QString::number(query.cdrPageSize) + QStringLiteral("&offset=")
               + QString::number(query.cdrOffset);
        break;
    case ApiKind::DestRate:
        url += QStringLiteral("&destination=") + encodeQueryValue(query.destination.trimmed());
        break;
    case ApiKind::RechargeCoupon:
        url += QStringLiteral("&coupon=") + encodeQueryValue(query.coupon.trimmed());
        break;
    // The other kinds need nothing beyond the account, the pin and the digest fields.
    default:
        break;
    }
    return url.trimmed();
}

QString auth1Url(const ProgramState &state, const QString &authUrl)
{
    return (authUrl + QStringLiteral("?username=") + apiUser(state)).trimmed();
}

QString auth2Url(const ProgramState &state, const QString &authUrl)
{
    const ApiSession &session = state.apiClient.session;
    return (authUrl + QStringLiteral("?username=") + apiUser(state) + QStringLiteral("&nonce=") + session.sNonce
            + QStringLiteral("&response=") + session.sResponse + QStringLiteral("&nc=") + session.sNc
            + QStringLiteral("&cnonce=") + session.sCnonce)
        .trimmed();
}

// The url is taken by value so that it lives in the coroutine while the request is under way,
// whatever becomes of the caller's string.
QCoro::Task<ApiResponse> ApiRequest(ProgramState &state, QString url, ApiKind kind)
{
    ApiResponse response = co_await state.apiClient.ApiRequest(std::move(url), kind);
    // Only a transport failure sets the code here; an abandoned request leaves LastErrorCode as it
    // was.
    if (response.kind == ApiResponse::Kind::TransportFailed)
        state.LastErrorCode = QStringLiteral("4444");
    co_return response;
}

ApiCallResult ApiCallResult::of(const ApiResponse &response)
{
    ApiCallResult result;
    result.body = response.body;
    switch (response.kind)
    {
    case ApiResponse::Kind::Answered:
        result.kind = Kind::Answered;
        break;
    case ApiResponse::Kind::TransportFailed:
        result.kind = Kind::TransportFailed;
        break;
    case ApiResponse::Kind::Abandoned:
        result.kind = Kind::Abandoned;
        break;
    }
    return result;
}

QString sessionIdAfter(const ApiResponse &response)
{
    // The servers have always been sent what the last one gave.
    return response.answered() ? response.body.trimmed() : QStringLiteral("ERROR");
}

namespace
{
    // The session expired: a new one from the first authentication server that
    // gives it. False when none did; sSessionId then holds the last answer.
    QCoro::Task<bool> reauthenticate(ProgramState &state)
    {
        ApiSession &session = state.apiClient.session;
        // Counting starts again at 1 for the nonce the challenge just brought, so the repeated API
        // request goes out with nc 00000002. The hash for "/auth" is passed directly and not
        // stored, because CallApi still needs sHa2 for its own path.
        session.intNonceCount = 1;
        session.sNc = HexPad8(session.intNonceCount);
        session.intCnonce = PickRandom(5000, 20000);
        session.sCnonce = HexPad8(session.intCnonce);
        session.sResponse = digestResponse(session.sHa1, session.sNonce, session.sNc, session.sCnonce,
                                           Md5Hex(QStringLiteral("GET:/auth")));

        // A copy: another request may rotate the list while this walk waits.
        const QStringList authUrls = state.config.AuthUrls;
        for (const QString &authUrl : authUrls)
        {
            const ApiResponse response = co_await ApiRequest(state, auth2Url(state, authUrl), ApiKind::Auth2);
            // An abandoned request ends the walk at once, before the session id is touched; other
            // failures go on to the next server.
            if (response.abandoned())
                co_return false;
            const QString answer = sessionIdAfter(response);
            session.sSessionId = answer;
            if (!response.answered())
                continue;
            if (answer.isEmpty())
            {
                session.sApiCode = QStringLiteral("Authentication API (2) failed. (5009)");
                state.log.WriteLog(QStringLiteral("Authentication API (2) failed. (5009), Blank Response"));
                continue;
            }
            XmlAnswer xml;
            if (!xml.parse(answer))
            {
                session.sApiCode = QStringLiteral("Authentication API (2) failed. (5007)");
                state.log.WriteLog(QStringLiteral("Authentication API (2) failed. (5007), Bad XML"));
                state.log.WriteLog(LogDashes);
                continue;
            }
            if (!xml.has("//authenticate/session_id"))
            {
                session.sApiCode = QStringLiteral("Authentication API (2) failed. (5008)");
                state.log.WriteLog(QStringLiteral("Authentication API (2) failed. (5008), Invalid XML"));
                state.log.WriteLog(LogDashes);
                continue;
            }
            RotateServerList(state, QStringLiteral("AUTH"), authUrl);
            // A list that cannot be stored costs only a log line: the new session is used all the
            // same.
            if (!storeUrlList(state.settingsContext(), SettingName::authUrls, state.config.AuthUrls))
                state.log.WriteLog(QStringLiteral("AUTHURLS not stored: longer than a setting can hold"));
            session.sSessionId = xml.text("//session_id");
            state.log.WriteLog(QStringLiteral("--------NEW SESSION CREATED. NONCE COUNT INITIALIZED.-------"));
            co_return true;
        }
        co_return false;
    }
}

QCoro::Task<ApiCallResult> CallApi(ProgramState &state, QString baseUrl, ApiKind kind, ApiQuery query)
{
    // Awaited before the shared session is touched and held until the coroutine ends, so one turn
    // covers the retries and any new login.
    const ApiClient::Turn turn = co_await state.apiClient.nextTurn();
    ApiSession &session = state.apiClient.session;
    setHa2ForUrl(session, baseUrl, kind);
    const QString kindName = QString::fromLatin1(kindInfo(kind).name);
    int challenges = 0;
    ApiCallResult result;
    for (;;)
    {
        // Belongs inside the loop: each try needs a new count and cnonce, and after a challenge
        // also the new nonce and perhaps a new session id.
        prepareDigest(session);
        const ApiResponse response = co_await ApiRequest(state, buildApiUrl(state, baseUrl, kind, query), kind);
        result = ApiCallResult::of(response);
        if (!response.answered() || response.body.isEmpty())
            co_return result;

        XmlAnswer xml;
        xml.parse(response.body);
        if (!xml.has("//authenticate/nonce"))
        {
            if (xml.has("//api_code"))
                session.sApiCode = xml.text("//api_code");
            if (xml.has("//api_timestamp"))
            {
                const QString timestamp = xml.text("//api_timestamp");
                session.intApiTimestamp = timestamp.isEmpty() ? 0 : parseInt32(timestamp).value;
            }
            co_return result;
        }

        // A challenge instead of data.
        session.sNonce = xml.text("//authenticate/nonce");
        // With stale the new nonce is enough and the loop asks again under the same session id;
        // without it a new session id is needed first.
        const bool stale = xml.has("//authenticate/stale");
        state.log.WriteLog(kindName
                           + (stale ? QStringLiteral(" API REQUEST UN-AUTHORIZED, STALE = TRUE")
                                    : QStringLiteral(" API REQUEST UN-AUTHORIZED, SESSION-EXPIRES = TRUE")));
        state.log.WriteLog(LogDashes);
        // Drops the challenge text, so that giving up below cannot hand it to the caller as data.
        result = ApiCallResult{};
        // A server that keeps challenging would otherwise hold the program forever.
        if (++challenges >= maxChallenges)
        {
            state.log.WriteLog(kindName + QStringLiteral(" API REQUEST ABANDONED AFTER %1 CHALLENGES IN A ROW").arg(maxChallenges));
            state.log.WriteLog(LogDashes);
            co_return result;
        }
        if (stale)
            continue;
        const bool renewed = co_await reauthenticate(state);
        if (!renewed)
        {
            // reauthenticate answers false both when no server helped and when the program is
            // stopping; the client's own flag tells the two apart for the caller.
            if (state.apiClient.abandoned())
                result.kind = ApiCallResult::Kind::Abandoned;
            co_return result;
        }
    }
}
