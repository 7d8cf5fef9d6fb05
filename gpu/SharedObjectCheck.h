#pragma once
// A shared object cut short or overwritten is mapped by dlopen as it stands, and the first touch
// of a page past the end of the file kills the process with SIGBUS. Checking the ELF header and
// the extent of every loaded segment against the file's size first turns that into an error.
#include <optional>
#include <string>

namespace gpu {

// Why the file at the path cannot be a loadable shared object of this machine (not ELF, another
// class, byte order or machine, not a shared object, headers or a loaded segment past the end of
// the file, so cut short); none when its headers are sound.
std::optional<std::string> sharedObjectFault(const std::string& path);

} // namespace gpu
