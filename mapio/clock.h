// clk: CPU times, major page faults and the ctime text of now. text must hold
// at least 26 characters (24, a newline and the terminating zero).
#ifndef FERUP_CLOCK_H
#define FERUP_CLOCK_H

void clk(char* text, double* cpu, double* sys, double* user, int* faults);

#endif  // FERUP_CLOCK_H
