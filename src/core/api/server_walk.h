#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "core/client/api_kind.h"
#include "core/api/api_call.h"
#include "core/api/xml_answer.h"

class ProgramState;

// Puts entry first and keeps the cyclic order: [A, B, C, D] with C gives
// [C, D, A, B]. The last entry equal to it counts; an entry not in the list
// takes the place of the first. Unknown list names do nothing.
void RotateServerList(ProgramState &state, const QString &listName, const QString &entry);

struct WalkResult
{
    bool succeeded = false;
    bool stoppedForExit = false; // the program began to exit during the walk
    QString server;              // the server that answered
    QString answer;              // its trimmed answer
    XmlAnswer xml;               // parsed
    QString criticalBody;        // the body of an "ERR:" answer that ended the walk
};

// Sends the request to one server and gives its answer.
using ServerSender = std::function<QCoro::Task<ApiCallResult>(const QString &server)>;

// Walks the kind's server list in order until a server answers with the
// kind's success node. Every failure is classified, logged and left in
// LastErrorCode; an "ERR:" answer ends the walk at once. After a success the
// list is rotated when the kind's list is. Without a sender each server gets
// CallApi with the query. Other requests may run while it waits.
QCoro::Task<WalkResult> walkServerList(ProgramState &state, ApiKind kind, ApiQuery query = {},
                                       ServerSender send = {});

// Provisions again when the server's clock shows that the refresh interval has
// passed since the last provisioning.
QCoro::Task<void> provisionRefreshCheck(ProgramState &state);
