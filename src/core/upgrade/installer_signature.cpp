/*
 * Turns a public key given as text into its raw 32 bytes and checks a detached Ed25519 signature
 * over a file with OpenSSL. The result of the first function is meant as the key of the second,
 * which takes the raw form alone. Failures carry no reason: an empty key from the one, false from
 * the other.
 */
#include "core/upgrade/installer_signature.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

namespace
{
    // The DER header of an Ed25519 SubjectPublicKeyInfo, before the 32 key bytes.
    const QByteArray derPrefix = QByteArray::fromHex("302a300506032b6570032100");
    constexpr qsizetype keyBytes = 32;
    constexpr qsizetype signatureBytes = 64;
}

QByteArray ed25519PublicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray &key = *decoded;
    if (key.size() == keyBytes)
        return key;
    // The DER form is 12 header bytes and the 32 key bytes, 44 in all; the header is cut off here.
    if (key.size() == derPrefix.size() + keyBytes && key.startsWith(derPrefix))
        return key.mid(derPrefix.size());
    return {};
}

bool installerSignatureVerifies(const QByteArray &rawPublicKey, const QString &filePath, const QByteArray &signature)
{
    if (rawPublicKey.size() != keyBytes || signature.size() != signatureBytes)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Ed25519 signs the message in one piece; mapping spares a copy.
    const qint64 size = file.size();
    // QFile cannot map zero bytes, so an empty file is checked as an empty message with a valid
    // pointer.
    static const uchar nothing = 0;
    const uchar *data = size > 0 ? file.map(0, size) : &nothing;
    if (!data)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(rawPublicKey.constData()),
                                    size_t(rawPublicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 does its own hashing, and OpenSSL refuses one
    // here.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; a mismatch gives 0 and other errors may be negative.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), data, size_t(size))
           == 1;
}
