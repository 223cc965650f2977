#pragma once

#include <QDir>
#include <QLockFile>
#include <memory>

// Tests that start the program set the sound server's default volumes: one
// holder at a time, the mixer's own tests included.
inline std::unique_ptr<QLockFile> LockSoundServerVolumes()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
    auto lock = std::make_unique<QLockFile>(runtime + QStringLiteral("/kalimbara-mixer-test.lock"));
    return lock->tryLock(60000) ? std::move(lock) : nullptr;
}
