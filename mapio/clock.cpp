// Run timing: resource usage of the process and its finished children, and
// the wall-clock date text. The library stamps its MRC labels with the date;
// programs built on it use the same routine for their run timing.
#include <sys/resource.h>

#include <cstring>
#include <ctime>

#include "clock.h"

namespace {
double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) +
         static_cast<double>(tv.tv_usec) / 1000000.0;
}
}  // namespace

void clk(char* text, double* cpu, double* sys, double* user, int* faults) {
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  *sys = seconds(self.ru_stime) + seconds(children.ru_stime);
  *user = seconds(self.ru_utime) + seconds(children.ru_utime);
  *cpu = *sys + *user;
  *faults = static_cast<int>(self.ru_majflt + children.ru_majflt);
  const time_t now = time(nullptr);
  char buf[64];
  // ctime_r needs 26 bytes; a failure (a date beyond its range) leaves a
  // fixed placeholder of the same shape so the callers' layout holds.
  if (ctime_r(&now, buf) == nullptr || std::strlen(buf) != 25) {
    std::strcpy(buf, "??? ??? ?? ??:??:?? ????\n");
  }
  std::memcpy(text, buf, 26);
}
