// The "kalimbara" command. It answers --help and --version itself, at once:
// the program proper loads some two hundred libraries (the SIP engine's
// codecs among them), which takes longer than a command line should wait.
// Anything else becomes the program proper, in this same process.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
    // Beside this command in the build tree, in libexec once installed.
    QString programPath(const QString &ownFolder)
    {
        const QString beside = ownFolder + QStringLiteral("/kalimbara-program");
        if (QFileInfo(beside).isExecutable())
            return beside;
        return QDir::cleanPath(ownFolder + QStringLiteral("/../libexec/kalimbara/kalimbara-program"));
    }

    QString ownFolder()
    {
        // The real folder, not a link's: the program proper lies beside the file.
        return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Kalimbara"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KALIMBARA_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kalimbara: calls, balance and call history of a prepaid calling "
                       "account.\nQt's own options (-platform, -style...) are taken as well."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's own options are the program's business: unknown ones are no error here.
    parser.parse(arguments);
    if (parser.isSet(help))
    {
        const QString name = argc > 0 ? QFileInfo(arguments.first()).fileName() : QStringLiteral("kalimbara");
        std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), name)), stdout);
        return 0;
    }
    if (parser.isSet(version))
    {
        std::printf("Kalimbara %s\n", KALIMBARA_VERSION);
        return 0;
    }

    const QByteArray program = QFile::encodeName(programPath(ownFolder()));
    ::execv(program.constData(), argv);
    std::fprintf(stderr, "kalimbara: cannot start %s: %s\n", program.constData(), std::strerror(errno));
    return 127;
}
