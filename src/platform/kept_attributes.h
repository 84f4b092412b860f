#pragma once
// What a replacement keeps of the file it replaces, as `cp` over that file keeps it: the
// permission bits, the owner and group where this user may set them, the access ACL and the
// user's extended attributes (`user.*`). Given to the new file before its first byte, so that no
// name ever shows the new bytes with wider rights than the earlier file had.

namespace tamblewick {

// Gives the new, still empty `file` what the earlier file `name` in the open `folder` has, when
// that is a regular file (a link is replaced, not followed, so nothing of it is kept). What this
// user may not set (another owner, a group it is not in) is left as the new file has it; the
// permission bits are kept whatever the owner.
void keepAttributesOfEarlierFile(int folder, const char* name, int file) noexcept;

} // namespace tamblewick
