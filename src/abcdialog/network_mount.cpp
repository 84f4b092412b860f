/*
 * Tests the mount command by running it once and keeps its path in one function-local static,
 * which the other functions read. Until a probe has succeeded that path is empty, which stands for
 * no facility.
 */
#include "abcdialog/network_mount.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace tamblewick {

namespace {

constexpr int probeTimeoutMs = 3000;

QString& foundProgram()
{
    static QString program;
    return program;
}

bool runsWithNetworkBackEnd(const QString& program)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without GVfs the command falls back to local files only and still exits 0; asking for
    // GVfs by name makes it say so on its error output instead.
    environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("gvfs"));
    probe.setProcessEnvironment(environment);
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(program, {QStringLiteral("mount"), QStringLiteral("-l")});
    // The wait also returns false when the program could not start; after a timeout, the kill and
    // second wait end the child before its QProcess goes.
    if (!probe.waitForFinished(probeTimeoutMs)) {
        probe.kill();
        probe.waitForFinished();
        return false;
    }
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0
        && probe.readAllStandardError().trimmed().isEmpty();
}

} // namespace

bool probeNetworkMountFacility()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // A failed probe stores an empty path, so it also clears what an earlier one found.
    foundProgram() = !program.isEmpty() && runsWithNetworkBackEnd(program) ? program : QString();
    return networkMountFacilityFound();
}

bool networkMountFacilityFound()
{
    return !foundProgram().isEmpty();
}

QString networkMountProgram()
{
    return foundProgram();
}

bool isMountableAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    // Trimming comes first, so "  -l" is refused just like "-l"; networkMountArguments trims the
    // same way but does not check.
    return !trimmed.isEmpty() && !trimmed.startsWith(u'-');
}

QStringList networkMountArguments(const QString& address)
{
    return {QStringLiteral("mount"), address.trimmed()};
}

} // namespace tamblewick
