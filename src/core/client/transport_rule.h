#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What the program may reach over HTTP: https anywhere, plain http only on
// this machine (the tests and the demo), since a request can carry the
// subscriber's PIN and an answer can be an installer.
bool isLoopbackHost(const QString &host);

// Why the URL may not be fetched; nothing when it may.
std::optional<QString> refusedTransport(const QUrl &url);
