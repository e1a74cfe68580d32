// Shared handling of the program's reports in tests: the report level for a
// scope or a whole test, and standard output sent to where death tests look.
#ifndef VORNA_TESTS_REPORT_FIXTURE_H
#define VORNA_TESTS_REPORT_FIXTURE_H

#include <unistd.h>

#include <cstdio>

#include "testsupport.h"
#include "vorna.h"

namespace reportfix {

// The report level set for a scope, the old one back after it.
struct VerboseGuard {
  int saved;
  explicit VerboseGuard(int level) : saved(verbose) { verbose = level; }
  ~VerboseGuard() { verbose = saved; }
};

// Reports off for the test, back to the default after it.
class Quiet : public ::testing::Test {
 protected:
  void SetUp() override { verbose = 0; }
  void TearDown() override { verbose = 1; }
};

// The program prints its refusals on standard output; death tests read
// standard error, so the child sends one to the other.
inline void to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace reportfix

#endif  // VORNA_TESTS_REPORT_FIXTURE_H
