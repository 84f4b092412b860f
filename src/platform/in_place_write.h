#pragma once
// Writing new bytes over an earlier file itself, where its folder forbids new files, so that no
// temporary file can take its place. The earlier file is first grown to the new size, so that a
// full disk refuses the file while its bytes are intact; only a failure while the new bytes are
// copied over it (a kill, a power cut, an I/O error) can still leave it damaged.

#include "platform/file_stream.h"

#include <ctime>
#include <string>

namespace tamblewick {

// Opens the earlier file `name` in the open folder `folder` to be written over: only a regular
// file with no other name, never through a link. A FIFO or a device is not opened at all, so
// nothing here can block. Invalid, errno set, for anything else or a file this user cannot write.
FileDescriptor openEarlierFileToWriteOver(int folder, const std::string& name);

// Makes the open earlier file `target` hold exactly the bytes of `waitingBytes` (read from its
// start), then gives it `times` when given. Raises EWriteError when it cannot be grown to their
// size (a full disk, a size limit): it is then as it was, its bytes and times included. Raises
// EWriteError too when the copy itself fails, which can leave it damaged.
void writeOver(int target, int waitingBytes, const timespec* times);

} // namespace tamblewick
