#pragma once

#include <QByteArray>
#include <QString>

// The operator's public key as the service file gives it: base64 of the raw
// 32-byte Ed25519 key, or of its DER form ("openssl pkey -pubout -outform DER").
// Empty when the text is neither.
QByteArray ed25519PublicKey(const QString &base64);

// True when signature is the key's Ed25519 signature of the whole file.
bool installerSignatureVerifies(const QByteArray &rawPublicKey, const QString &filePath, const QByteArray &signature);
