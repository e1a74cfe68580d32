// The page writer's primitives. Every number and every text that reaches a
// PostScript page goes through these, so a page never carries a non-number
// and no user text can break out of a PostScript string.
#ifndef VORNA_PSOUT_H
#define VORNA_PSOUT_H

#include <cstdio>
#include <ctime>
#include <string>

// Returns v unchanged; a value that is not finite is a programming error in
// the caller (inputs are guarded upstream), so the process aborts loudly
// rather than write a page that will not print.
double ps_num(double v);

// Escapes a text for use inside a PostScript string "( ... )": backslash and
// both parentheses get a backslash, bytes outside printable ASCII become
// three-digit octal escapes.
std::string ps_escape(const char* text);

// " %10.4f inch %10.4f inch <op>\n" (long form: page set-up, cells, colour
// bar, frame, user labels).
void ps_point_long(FILE* f, double x, double y, const char* op);
// " %8.4f inch %8.4f inch <op>\n" (short form: roadmap, contours, arcs,
// symbols, user axes and lines).
void ps_point_short(FILE* f, double x, double y, const char* op);
// "<lead>%8.4f %8.4f %8.4f setrgbcolor<tail>".
void ps_rgb(FILE* f, const char* lead, double r, double g, double b,
            const char* tail);

// The creation date written into a page's prolog: the ctime text of now (or
// of the time fixed with ps_fix_creation_time, for reproducible pages),
// ending in a newline. When the clock cannot be read or converted the text is
// PS_NO_DATE.
std::string ps_creation_date();
// Fixes the creation date to *t; nullptr returns to the clock.
void ps_fix_creation_time(const std::time_t* t);
extern const char* const PS_NO_DATE;

#endif  // VORNA_PSOUT_H
