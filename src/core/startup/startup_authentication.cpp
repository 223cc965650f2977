#include "core/startup/startup_authentication.h"

#include "core/api/api_request.h"
#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "core/foundation/md5.h"

bool authenticateAtStartup(ProgramState &state)
{
    ApiSession &session = state.api;
    DiagnosticLog &log = state.log;

    const WalkResult nonce = walkServerList(state, ApiKind::Auth1, {}, [&](const QString &authUrl) {
        return ApiRequest(state, auth1Url(state, authUrl), ApiKind::Auth1);
    });
    if (!nonce.succeeded)
        return false;
    log.WriteLog(LogDashes);

    session.sNonce = nonce.xml.text("//nonce");
    const QString realm = nonce.xml.text("//realm");
    const QString apiUser = state.service.value(QString::fromLatin1(ServiceValue::apiUser));
    const QString apiPassword = state.service.value(QString::fromLatin1(ServiceValue::apiPassword));
    session.sHa1 = Md5Hex(apiUser + u':' + realm + u':' + apiPassword);
    session.sHa2 = Md5Hex(QStringLiteral("GET:/auth"));
    prepareDigest(session);

    // Every server gets the same nonce count, client nonce and response.
    const WalkResult sessionAnswer = walkServerList(state, ApiKind::Auth2, {}, [&](const QString &authUrl) {
        const QString answer = ApiRequest(state, auth2Url(state, authUrl), ApiKind::Auth2);
        session.sSessionId = answer.trimmed();
        return answer;
    });
    if (!sessionAnswer.succeeded)
        return false;
    log.WriteLog(LogDashes);
    session.sSessionId = sessionAnswer.xml.text("//session_id");
    return true;
}
