#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/client/api_client.h"
#include "core/client/api_kind.h"
#include "core/client/api_session.h"

class ProgramState;

// What some requests add after the credential block.
struct ApiQuery
{
    int cdrPageSize = 15; // CDR: count=
    int cdrOffset = 0;    // CDR: offset=
    QString destination;  // DESTRATE: destination=, trimmed
    QString coupon;       // RECHARGE-COUPON: coupon=, trimmed
};

// An integer from low to high, both included.
int PickRandom(int low, int high);
// Upper-case hexadecimal, left-padded with "0" to 8 digits.
QString HexPad8(qint64 number);
// The text between <body> and </body> (any case) when both are there, else the whole text.
QString ExtractBody(const QString &text);

// The path digested into HA2 for this URL: from the first "/" to the first "?",
// both searched from the 10th character on; the kind's default path otherwise.
// Empty for a kind that sets no HA2.
QString ha2Path(const QString &url, ApiKind kind);
// Sets sHa2 for the request about to be sent; a kind without a path leaves it.
void setHa2ForUrl(ApiSession &session, const QString &url, ApiKind kind);

// Raises the nonce count, draws a new client nonce and computes the response.
void prepareDigest(ApiSession &session);
// response = MD5(HA1:nonce:nc:cnonce:auth:HA2)
QString digestResponse(const QString &ha1, const QString &nonce, const QString &nc, const QString &cnonce,
                       const QString &ha2);

// The URL of a request of this kind, built from the base URL of its server.
// Values typed by the user go as encodeQueryValue gives them: only what a URL
// cannot carry is encoded, the rest as it stands.
QString buildApiUrl(const ProgramState &state, const QString &baseUrl, ApiKind kind, const ApiQuery &query);
// The AUTH-1 and AUTH-2 messages to an authentication server.
QString auth1Url(const ProgramState &state, const QString &authUrl);
QString auth2Url(const ProgramState &state, const QString &authUrl);

// One request through the program's client; a transport failure leaves
// "4444" in LastErrorCode (the one place it is set from a request's result).
QCoro::Task<ApiResponse> ApiRequest(ProgramState &state, QString url, ApiKind kind);

// What one authenticated request gave.
struct ApiCallResult
{
    enum class Kind
    {
        Answered,        // the server's answer (it may be blank)
        TransportFailed, // no HTTP answer; the kind's line is logged
        NoAnswer,        // re-authentication failed or the challenges did not end
        Abandoned,       // the program is ending
    };
    Kind kind = Kind::NoAnswer;
    QString body;

    // A plain request's result as one of these: the kinds carry over.
    static ApiCallResult of(const ApiResponse &response);
};

// What an authentication server's AUTH-2 answer leaves in sSessionId for the
// next server: the trimmed answer, a failed transport as the word ERROR.
QString sessionIdAfter(const ApiResponse &response);

// One authenticated request, with the client's turn held throughout.
// Challenges are answered on the spot, at most maxChallenges times in a row.
QCoro::Task<ApiCallResult> CallApi(ProgramState &state, QString baseUrl, ApiKind kind, ApiQuery query = {});

inline constexpr int maxChallenges = 3;
