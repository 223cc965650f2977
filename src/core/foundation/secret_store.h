#pragma once

#include <QString>
#include <optional>

// The desktop's secret store (Secret Service or KWallet), where the remembered
// password goes when one answers.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // True when the secret was stored.
    virtual bool writeSecret(const QString &key, const QString &secret) = 0;
    // Nothing when there is no such secret or no store answered.
    virtual std::optional<QString> readSecret(const QString &key) = 0;
    virtual void deleteSecret(const QString &key) = 0;
};

// Through QtKeychain. Every call waits for the answer on a local event loop,
// at most timeoutMs, so a desktop without a secret store costs little.
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString serviceName, int timeoutMs = 3000);

    bool writeSecret(const QString &key, const QString &secret) override;
    std::optional<QString> readSecret(const QString &key) override;
    void deleteSecret(const QString &key) override;

private:
    QString m_serviceName;
    int m_timeoutMs;
};
