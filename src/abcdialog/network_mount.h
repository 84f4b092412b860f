#pragma once
// The desktop's network-mount facility (GVfs, driven through its `gio` command): whether it is
// there, and how an address is handed to it.

#include <QString>
#include <QStringList>

namespace tamblewick {

// Looks once for a working facility: `gio` on PATH whose `gio mount -l` runs with the GVfs
// back end, exits 0 and complains of nothing. The answer holds until the next probe.
bool probeNetworkMountFacility();

bool networkMountFacilityFound();

// The program found by the last successful probe; empty when none was.
QString networkMountProgram();

// An address can be handed over when it is not blank and cannot be read as an option.
bool isMountableAddress(const QString& address);

// The arguments that mount the address: one argument for the address, never a shell line.
QStringList networkMountArguments(const QString& address);

} // namespace tamblewick
