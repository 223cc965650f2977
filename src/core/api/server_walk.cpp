/*
 * Asks the servers of one kind's list in turn until one gives a usable answer. walkServerList
 * sends through CallApi or the caller's own sender, then tests the answer for blankness, an ERR:
 * text, parsable XML and the expected element. A critical error ends the walk; the other faults
 * move on to the next server and leave their code in LastErrorCode. RotateServerList can put the
 * successful server first, so that the next walk starts there. provisionRefreshCheck compares
 * timestamps to decide when provisionAPIZCall runs again.
 */
#include "core/api/server_walk.h"

#include <array>
#include <utility>

#include "core/api/provisioning.h"
#include "core/state/program_state.h"
#include "core/foundation/vb_number.h"

namespace
{
    using C = ServiceConfig;

    constexpr std::array<std::pair<const char *, QStringList C::*>, 7> listsByName = {{
        {"AUTH", &C::AuthUrls},
        {"PROVISION", &C::ProvisionUrls},
        {"CDR", &C::CallHistoryUrls},
        {"GETRATES", &C::DestinationRateUrls},
        {"LASTCALL", &C::LastCallUrls},
        {"RECHARGE", &C::FundingUrls},
        {"ENCRYPTION", &C::EncryptionServers},
    }};
}

void RotateServerList(ProgramState &state, const QString &listName, const QString &entry)
{
    for (const auto &[name, member] : listsByName)
    {
        if (listName != QLatin1String(name))
            continue;
        QStringList &list = state.config.*member;
        if (list.isEmpty())
        {
            state.log.WriteLog(QStringLiteral("Error Arranging Arrays-----") + listName
                               + QStringLiteral("------Subscript out of range"));
            return;
        }
        // With A, B, C, D and entry C the list becomes C, D, A, B. For an entry listed twice the
        // last place counts; an entry not in the list replaces the first one, so A, B with X gives
        // X, B.
        const qsizetype found = list.lastIndexOf(entry);
        const qsizetype k = found < 0 ? 0 : found;
        QStringList rotated{entry};
        rotated += list.mid(k + 1);
        rotated += list.mid(0, k);
        list = rotated;
        return;
    }
}

QCoro::Task<WalkResult> walkServerList(ProgramState &state, ApiKind kind, ApiQuery query, ServerSender send)
{
    const ApiKindInfo &info = kindInfo(kind);
    DiagnosticLog &log = state.log;
    const QString prefix = QString::fromLatin1(info.failurePrefix);
    auto fail = [&](int code, const QString &rest, bool dashes) {
        state.LastErrorCode = QString::number(code);
        log.WriteLog(prefix + state.LastErrorCode + rest);
        if (dashes)
            log.WriteLog(LogDashes);
    };

    WalkResult result;
    // A copy: another request may replace the list while this one waits.
    const QStringList servers = state.config.*info.list;
    // An empty list gives a result with succeeded false and leaves LastErrorCode unchanged.
    for (qsizetype i = 0; i < servers.size(); ++i)
    {
        const QString server = servers[i];
        // CallApi sets HA2 itself once its turn has come.
        if (send)
            setHa2ForUrl(state.apiClient.session, server, kind);
        // Named: see CODING.md on co_await with g++ 12.
        QCoro::Task<ApiCallResult> asked = send ? send(server) : CallApi(state, server, kind, query);
        const ApiCallResult sent = co_await std::move(asked);
        // Tested before the answer is looked at, so a kind that stops on exit discards even a good
        // one.
        if (sent.kind == ApiCallResult::Kind::Abandoned || (state.bExiting && info.stopsWhenExiting))
        {
            result.stoppedForExit = true;
            co_return result;
        }

        // A failed transport has logged its line and set 4444: the next server.
        if (sent.kind == ApiCallResult::Kind::TransportFailed)
            continue;
        // NoAnswer has no branch of its own: an empty body is handled as a blank response.
        const QString answer = sent.body.trimmed();
        if (answer.isEmpty())
        {
            fail(info.blankCode, QStringLiteral("), Blank Response"), info.dashesAfterBlank);
            continue;
        }
        // Searches the raw text before any XML parsing, so an error sent as plain text is caught
        // too.
        if (answer.contains(QStringLiteral("ERR:"), Qt::CaseInsensitive))
        {
            result.criticalBody = ExtractBody(answer);
            fail(info.criticalCode, QStringLiteral("), Critical Error (") + result.criticalBody + u')', true);
            co_return result;
        }
        XmlAnswer xml;
        if (!xml.parse(answer))
        {
            fail(info.badXmlCode, QString::fromLatin1(info.badXmlText), true);
            continue;
        }
        if (!xml.has(info.successXPath))
        {
            fail(info.invalidXmlCode, QString::fromLatin1(info.invalidXmlText), true);
            continue;
        }
        result.succeeded = true;
        result.server = server;
        result.answer = answer;
        result.xml = std::move(xml);
        if (info.rotationListName)
            RotateServerList(state, QString::fromLatin1(info.rotationListName), server);
        co_return result;
    }
    co_return result;
}

QCoro::Task<void> provisionRefreshCheck(ProgramState &state)
{
    const qint32 serverTime = state.apiClient.session.intApiTimestamp;
    const qint32 provisioned = state.config.intProvisionTimestamp;
    if (serverTime == 0 || provisioned == 0)
        co_return;
    // An interval that is no number never triggers a refresh.
    const ParsedNumber refresh = parseInt16(state.config.sRefresh);
    // With provisioned 1000 and an interval of 60, a server time of 1060 is still in time and 1061
    // refreshes. The 64-bit sum cannot overflow for a timestamp near the 32-bit limit.
    if (!refresh.ok() || qint64(provisioned) + refresh.value >= serverTime)
        co_return;
    const ProvisionResult refreshed = co_await provisionAPIZCall(state);
    if (refreshed.stoppedForExit)
        co_return;
    // Set after a failed refresh too, so the next attempt waits for the interval again. serverTime
    // was read before the wait and replaces the timestamp that provisioning may just have written.
    state.config.intProvisionTimestamp = serverTime;
}
