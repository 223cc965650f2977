#include "core/upgrade/installer_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/foundation/paths.h"

namespace
{
    QString systemError(const char *what)
    {
        return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    // The folder must be a real folder of this user that nobody else can
    // write into; one the program created earlier with a looser mode is
    // tightened.
    bool privateFolderReady(const QString &folder, QString &error)
    {
        if (!Paths::makePrivateFolder(folder))
        {
            error = QStringLiteral("The upgrade folder cannot be created");
            return false;
        }
        const QByteArray name = QFile::encodeName(folder);
        struct stat info
        {
        };
        if (::lstat(name.constData(), &info) != 0)
        {
            error = systemError("The upgrade folder cannot be read");
            return false;
        }
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        {
            error = QStringLiteral("The upgrade folder is not a folder of this user");
            return false;
        }
        if ((info.st_mode & 0077) != 0 && ::chmod(name.constData(), 0700) != 0)
        {
            error = systemError("The upgrade folder cannot be made private");
            return false;
        }
        return true;
    }
}

InstallerFile::~InstallerFile()
{
    close();
}

QString InstallerFile::folder()
{
    return Paths::upgradeFolder();
}

QString InstallerFile::path()
{
    return folder() + QStringLiteral("/_ZQUP__UG.exe");
}

bool InstallerFile::create()
{
    close();
    m_error.clear();
    if (!privateFolderReady(folder(), m_error))
        return false;
    const QByteArray name = QFile::encodeName(path());
    // A file left by an earlier run goes first (a link goes, not its target).
    ::unlink(name.constData());
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (m_fd < 0)
    {
        m_error = systemError("The installer file cannot be created");
        return false;
    }
    // The mode asked for is cut by the umask; the launcher needs it executable.
    ::fchmod(m_fd, 0700);
    return true;
}

bool InstallerFile::append(const QByteArray &chunk)
{
    const char *data = chunk.constData();
    qsizetype left = chunk.size();
    while (left > 0)
    {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            m_error = systemError("The installer file cannot be written");
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void InstallerFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void InstallerFile::remove()
{
    close();
    QFile::remove(path());
}
