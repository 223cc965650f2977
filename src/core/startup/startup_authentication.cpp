/*
 * Authenticates in two walks over the server list: the first fetches a nonce and realm, from which
 * the digest is prepared, and the second trades that digest for a session id. The results are left
 * in the API session shared through the program state, so the second walk depends on what the
 * first stored there.
 */
#include "core/startup/startup_authentication.h"

#include "core/client/api_client.h"
#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "core/foundation/md5.h"

QCoro::Task<StartupAuthentication> authenticateAtStartup(ProgramState &state)
{
    ApiSession &session = state.apiClient.session;
    DiagnosticLog &log = state.log;

    const WalkResult nonce = co_await walkServerList(state, ApiKind::Auth1, {},
                                                     [&state](const QString &authUrl) -> QCoro::Task<ApiCallResult> {
        const ApiResponse response = co_await ApiRequest(state, auth1Url(state, authUrl), ApiKind::Auth1);
        co_return ApiCallResult::of(response);
    });
    // Tested before success, so an exit is not reported as a failed authentication.
    if (nonce.stoppedForExit)
        co_return StartupAuthentication::StoppedForExit;
    if (!nonce.succeeded)
        co_return StartupAuthentication::Failed;
    log.WriteLog(LogDashes);

    session.sNonce = nonce.xml.text("//nonce");
    const QString realm = nonce.xml.text("//realm");
    const QString apiUser = state.service.value(QString::fromLatin1(ServiceValue::apiUser));
    const QString apiPassword = state.service.value(QString::fromLatin1(ServiceValue::apiPassword));
    // The two halves of an HTTP digest: user, realm and password in one, method and path in the
    // other. The realm comes from the first answer, so this cannot be done earlier.
    session.sHa1 = Md5Hex(apiUser + u':' + realm + u':' + apiPassword);
    session.sHa2 = Md5Hex(QStringLiteral("GET:/auth"));
    prepareDigest(session);

    // Every server gets the same nonce count, client nonce and response.
    const WalkResult sessionAnswer = co_await walkServerList(
        state, ApiKind::Auth2, {}, [&state](const QString &authUrl) -> QCoro::Task<ApiCallResult> {
            const ApiResponse response = co_await ApiRequest(state, auth2Url(state, authUrl), ApiKind::Auth2);
            // Set after each server's answer, so a later request starts from what the previous one
            // left.
            state.apiClient.session.sSessionId = sessionIdAfter(response);
            co_return ApiCallResult::of(response);
        });
    if (sessionAnswer.stoppedForExit)
        co_return StartupAuthentication::StoppedForExit;
    if (!sessionAnswer.succeeded)
        co_return StartupAuthentication::Failed;
    log.WriteLog(LogDashes);
    // The id from the answer that ended the walk successfully replaces the one set during it.
    session.sSessionId = sessionAnswer.xml.text("//session_id");
    co_return StartupAuthentication::Authenticated;
}
