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
        const qsizetype found = list.lastIndexOf(entry);
        const qsizetype k = found < 0 ? 0 : found;
        QStringList rotated{entry};
        rotated += list.mid(k + 1);
        rotated += list.mid(0, k);
        list = rotated;
        return;
    }
}

WalkResult walkServerList(ProgramState &state, ApiKind kind, const ApiQuery &query, const ServerSender &send)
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
    // A copy: a nested request (a timer during the waits) may replace the list.
    const QStringList servers = state.config.*info.list;
    for (qsizetype i = 0; i < servers.size(); ++i)
    {
        const QString &server = servers[i];
        setHa2ForUrl(state.api, server, kind);
        const QString answer = (send ? send(server) : CallApi(state, server, kind, query)).trimmed();
        if (state.bExiting && info.stopsWhenExiting)
        {
            result.stoppedForExit = true;
            return result;
        }

        if (answer.isEmpty())
        {
            fail(info.blankCode, QStringLiteral("), Blank Response"), info.dashesAfterBlank);
        }
        else if (answer != u"ERROR")
        {
            if (answer.contains(QStringLiteral("ERR:"), Qt::CaseInsensitive))
            {
                result.criticalBody = ExtractBody(answer);
                fail(info.criticalCode, QStringLiteral("), Critical Error (") + result.criticalBody + u')', true);
                return result;
            }
            XmlAnswer xml;
            if (!xml.parse(answer))
            {
                fail(info.badXmlCode, QString::fromLatin1(info.badXmlText), true);
            }
            else if (!xml.has(info.successXPath))
            {
                fail(info.invalidXmlCode, QString::fromLatin1(info.invalidXmlText), true);
            }
            else
            {
                result.succeeded = true;
                result.server = server;
                result.answer = answer;
                result.xml = std::move(xml);
                if (info.rotationListName)
                    RotateServerList(state, QString::fromLatin1(info.rotationListName), server);
                return result;
            }
        }
        // "ERROR": the transport has set 4444 and logged.

        if (info.messagesBetweenServers && state.letWindowMessagesThrough)
            state.letWindowMessagesThrough();
    }
    return result;
}

void provisionRefreshCheck(ProgramState &state)
{
    const qint32 serverTime = state.api.intApiTimestamp;
    const qint32 provisioned = state.config.intProvisionTimestamp;
    if (serverTime == 0 || provisioned == 0)
        return;
    // An interval that is no number never triggers a refresh.
    const ParsedNumber refresh = parseInt16(state.config.sRefresh);
    if (!refresh.ok() || qint64(provisioned) + refresh.value >= serverTime)
        return;
    provisionAPIZCall(state);
    state.config.intProvisionTimestamp = serverTime;
}
