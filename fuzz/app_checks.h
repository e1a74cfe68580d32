// Checks shared by the targets of the program's own readers.
#ifndef VORNA_FUZZ_APP_CHECKS_H
#define VORNA_FUZZ_APP_CHECKS_H

#include <string>

namespace vfuzz {

// A run of the program that ended with status: a failure announces itself
// with its "error code N" line, and status 0 never follows an error
// message.
void check_program_exit(int status, const std::string& output);

}  // namespace vfuzz

#endif  // VORNA_FUZZ_APP_CHECKS_H
