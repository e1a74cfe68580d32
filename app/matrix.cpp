// The operator array's numerical kernel: moving a point by a slot, inverting
// a slot by LU decomposition, the product of two rotations, applying a map's
// own matrix and printing a slot.
#include <cmath>
#include <cstring>
#include <vector>

#include "vorna.h"

namespace {

// R^-1 and -(R^-1 T) of one 3 x 3 rotation plus translation, by ludcmp and
// three back substitutions. matrixinv and the inverse cache both come here so
// that their values are bit-identical.
void invert_slot(const transform_matrix& src, double rot[9], double trans[3]) {
  double work[3][3];
  double* rows[3] = {work[0], work[1], work[2]};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) work[i][j] = src.rotation[i * 3 + j];
  const double t0 = src.translation[0];
  const double t1 = src.translation[1];
  const double t2 = src.translation[2];

  int indx[3];
  double d;
  ludcmp(rows, 3, indx, &d);
  for (int j = 0; j < 3; ++j) {
    double col[3] = {0.0, 0.0, 0.0};
    col[j] = 1.0;
    lubksb(rows, 3, indx, col);
    for (int i = 0; i < 3; ++i) rot[i * 3 + j] = col[i];
  }
  // The inverse applied to T, exactly as a rotation-only move computes it.
  const double x = rot[0] * t0 + rot[1] * t1 + rot[2] * t2;
  const double y = rot[3] * t0 + rot[4] * t1 + rot[5] * t2;
  const double z = rot[6] * t0 + rot[7] * t1 + rot[8] * t2;
  trans[0] = -x;
  trans[1] = -y;
  trans[2] = -z;
}

// Inverse moves run once per sample point and operator during the radial
// projection, so each slot's inverse is computed on its first inverse move
// and kept here. An entry remembers the rotation and translation it was made
// from and is rebuilt when the slot's content changes (the scratch slot is
// rewritten between the per-operator plots). The shared scratch slot itself
// is never touched by an inverse move.
struct InverseEntry {
  bool valid = false;
  double src_rotation[9];
  double src_translation[3];
  double rotation[9];
  double translation[3];
};

struct InverseCache {
  const transform_matrix* array = nullptr;
  std::vector<InverseEntry> slots;
};

InverseCache& inverse_cache() {
  static InverseCache cache;
  return cache;
}

const InverseEntry& slot_inverse(const transform_matrix* matrices, int k,
                                 int matrix_max) {
  InverseCache& cache = inverse_cache();
  if (cache.array != matrices) {
    cache.array = matrices;
    cache.slots.clear();
  }
  const size_t need = static_cast<size_t>(k) + 1;
  if (cache.slots.size() < need) {
    size_t want = matrix_max > k ? static_cast<size_t>(matrix_max) : need;
    cache.slots.resize(want);
  }
  InverseEntry& e = cache.slots[static_cast<size_t>(k)];
  const transform_matrix& src = matrices[k];
  if (e.valid &&
      std::memcmp(e.src_rotation, src.rotation, sizeof e.src_rotation) == 0 &&
      std::memcmp(e.src_translation, src.translation,
                  sizeof e.src_translation) == 0)
    return e;
  e.valid = false;
  invert_slot(src, e.rotation, e.translation);
  std::memcpy(e.src_rotation, src.rotation, sizeof e.src_rotation);
  std::memcpy(e.src_translation, src.translation, sizeof e.src_translation);
  e.valid = true;
  return e;
}

inline void rotate(const double r[9], double x, double y, double z,
                   double* ox, double* oy, double* oz) {
  *ox = r[0] * x + r[1] * y + r[2] * z;
  *oy = r[3] * x + r[4] * y + r[5] * z;
  *oz = r[6] * x + r[7] * y + r[8] * z;
}

inline void rotate_shift(const double r[9], const double t[3], double x,
                         double y, double z, double* ox, double* oy,
                         double* oz) {
  *ox = r[0] * x + r[1] * y + r[2] * z + t[0];
  *oy = r[3] * x + r[4] * y + r[5] * z + t[1];
  *oz = r[6] * x + r[7] * y + r[8] * z + t[2];
}

}  // namespace

void transformation(double* x, double* y, double* z,
                    transform_matrix* matrices, int k, int matrix_max,
                    int mode) {
  const double px = *x;
  const double py = *y;
  const double pz = *z;
  const transform_matrix& m = matrices[k];
  switch (mode) {
    case 1:
      rotate(m.rotation, px, py, pz, x, y, z);
      break;
    case 2: {
      const InverseEntry& inv = slot_inverse(matrices, k, matrix_max);
      rotate_shift(inv.rotation, inv.translation, px, py, pz, x, y, z);
      break;
    }
    case 3: {
      const InverseEntry& inv = slot_inverse(matrices, k, matrix_max);
      rotate(inv.rotation, px, py, pz, x, y, z);
      break;
    }
    default:
      rotate_shift(m.rotation, m.translation, px, py, pz, x, y, z);
      break;
  }
}

void matrixinv(transform_matrix* matrices, int k, int matrix_max) {
  double rot[9];
  double trans[3];
  invert_slot(matrices[k], rot, trans);
  transform_matrix& scratch = matrices[matrix_max - 1];
  std::memcpy(scratch.rotation, rot, sizeof rot);
  std::memcpy(scratch.translation, trans, sizeof trans);
}

void multiplymtrix(transform_matrix* matrices, int a, int b, int matrix_max) {
  const double* A = matrices[a].rotation;
  const double* B = matrices[b].rotation;
  // Built in a local so that a product involving the scratch slot itself
  // still reads its factors before they are overwritten.
  double s[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double v = 0.0;
      v += A[i * 3 + 0] * B[0 * 3 + j];
      v += A[i * 3 + 1] * B[1 * 3 + j];
      v += A[i * 3 + 2] * B[2 * 3 + j];
      s[i * 3 + j] = v;
    }
  }
  std::memcpy(matrices[matrix_max - 1].rotation, s, sizeof s);
}

void apply_map_matrix(double* x, double* y, double* z,
                      transform_matrix* matrices, int matrix_max,
                      const map_settings& ms) {
  const int k = ms.map_matrix_index;
  // -1 means the map has no matrix; an index outside the array cannot be a
  // slot the reader filled, so it is treated the same way.
  if (k < 0 || matrices == nullptr || k >= matrix_max) return;
  const int use = matrices[k].use;
  if (use == 2)
    transformation(x, y, z, matrices, k, matrix_max, 2);
  else if (use == 1)
    transformation(x, y, z, matrices, k, matrix_max, 0);
}

void printmatrix(FILE* stream, const transform_matrix* matrices, int k) {
  const transform_matrix& m = matrices[k];
  fprintf(stream, "Matrix No. %d\n", k);
  fprintf(stream, "Rotation: \n");
  for (int i = 0; i < 3; ++i)
    fprintf(stream, "  %15.12f %15.12f %15.12f\n", m.rotation[i * 3],
            m.rotation[i * 3 + 1], m.rotation[i * 3 + 2]);
  fprintf(stream, "Translation: \n");
  fprintf(stream, "  %15.12f %15.12f %15.12f\n", m.translation[0],
          m.translation[1], m.translation[2]);
  fprintf(stream, "Polar angles (Theta, Phi, Kapa):\n");
  fprintf(stream, "  %15.12f %15.12f %15.12f\n", m.theta, m.phi, m.kapa);
}

double row_largest(const double* row, int n) {
  double big = 0.0;
  for (int j = 0; j < n; ++j) {
    const double t = std::fabs(row[j]);
    if (t > big) big = t;
  }
  return big;
}

void ludcmp(double** a, int n, int* indx, double* d) {
  std::vector<double> scale(static_cast<size_t>(n));
  *d = 1.0;
  for (int i = 0; i < n; ++i) {
    const double big = row_largest(a[i], n);
    if (big == 0.0) {
      printf("Singular matrix in routine ludcmp\n");
      error_exit(55);
    }
    scale[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int m = 0; m < i; ++m) sum -= a[i][m] * a[m][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int m = 0; m < j; ++m) sum -= a[i][m] * a[m][j];
      a[i][j] = sum;
      const double cand = scale[i] * std::fabs(sum);
      if (cand >= big) {  // a tie goes to the later row
        big = cand;
        imax = i;
      }
    }
    if (j != imax) {
      for (int m = 0; m < n; ++m) {
        const double t = a[imax][m];
        a[imax][m] = a[j][m];
        a[j][m] = t;
      }
      *d = -(*d);
      scale[imax] = scale[j];
    }
    indx[j] = imax;
    if (a[j][j] == 0.0) a[j][j] = 1e-10;
    if (j != n - 1) {
      const double inv = 1.0 / a[j][j];
      for (int i = j + 1; i < n; ++i) a[i][j] *= inv;
    }
  }
}

void lubksb(double** a, int n, int* indx, double* b) {
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const int p = indx[i];
    double sum = b[p];
    b[p] = b[i];
    if (first >= 0) {
      for (int m = first; m < i; ++m) sum -= a[i][m] * b[m];
    } else if (sum != 0.0) {  // true for not-a-number as well
      first = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int m = i + 1; m < n; ++m) sum -= a[i][m] * b[m];
    b[i] = sum / a[i][i];
  }
}

void invmatrix(double** a, double** y, int n) {
  std::vector<int> indx(static_cast<size_t>(n));
  std::vector<double> col(static_cast<size_t>(n));
  double d;
  ludcmp(a, n, indx.data(), &d);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) col[i] = 0.0;
    col[j] = 1.0;
    lubksb(a, n, indx.data(), col.data());
    for (int i = 0; i < n; ++i) y[i][j] = col[i];
  }
}
