// Shared internals of the PIF library: the unit table, byte order, exact
// transfers, checked sizes and the fatal exit. Not part of the interface.
#ifndef PIF_INTERNAL_H
#define PIF_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "checked.h"
#include "libPIF.h"

namespace pif {

constexpr int kUnits = 1000;
constexpr int kFatalStatus = 40;

// Prints nothing; closes every open unit and ends the process with the
// library's fatal status.
[[noreturn]] void fatal();
// "[tag] [PIF] Error accessing file." and the fatal exit.
[[noreturn]] void access_fault(const char* tag);

bool host_big_endian();
// The unit's stream, or nullptr for a unit outside the table or not open.
FILE* stream_of(int unit);
// True when the unit's multi-byte values must be reversed.
bool unit_swaps(int unit);
void set_unit_order(int unit, int big_endian);

void swap16(void* data, int64_t count);
void swap32(void* data, int64_t count);

bool seek_to(FILE* f, int64_t offset);
bool read_exact(FILE* f, void* buf, int64_t bytes);
bool write_exact(FILE* f, const void* buf, int64_t bytes);
// True when the file holds at least bytes bytes from offset on (always true
// when the stream is not a regular file: its length is then unknown).
bool file_holds(FILE* f, int64_t offset, int64_t bytes);

// The position as the record's int field holds it: -1 when it does not fit.
int as_position(int64_t offset);
// Where box k (from 1) of box_bytes bytes starts in a file of boxes:
// 512 + 512*k + box_bytes*(k-1); false when a factor is negative or the
// result overflows.
bool box_position(int64_t box_bytes, int64_t k, int64_t* out);

// The binned size of a dimension: the odd one of n/2 and n/2 + 1.
int binned_size(int n);
// The size on disk of a dimension of n samples in a file that holds its data
// binned once: exactly half for mode 22, else the binned size.
int stored_binned_size(int n, int mode);

// Single-precision product truncated toward zero; saturates outside the int
// range (NaN gives 0).
int truncate_product(float value, float factor);

// Parses the leading decimal number of a text of at most len bytes (after
// leading white space). False when there is none.
bool leading_number(const char* text, size_t len, float* out);
bool leading_double(const char* text, size_t len, double* out);

}  // namespace pif

#endif  // PIF_INTERNAL_H
