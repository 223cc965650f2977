#include <QCoreApplication>

// The companion that runs a downloaded installer once the program has ended.
// It arrives with the upgrade; until then it has nothing to start.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
