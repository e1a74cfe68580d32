// The ray search shared by the roadmap placement and the against-surface
// distances: region test, search window and the ray/sphere quadratic for
// every grid direction of the window.
#ifndef VORNA_PELIGRAPH_H
#define VORNA_PELIGRAPH_H

#include <cstddef>
#include <vector>

#include "vorna.h"

namespace ray {

// Unit vectors of the grid directions. A pass over many atoms computes them
// once; a single call computes them on demand.
class GridDirections {
 public:
  // Empty table: every vector is computed when asked for.
  GridDirections() = default;
  // Table of every grid point (falls back to on-demand when memory is short).
  GridDirections(const grid_point* grid, const plot_params& params);

  void get(const grid_point* grid, size_t index, int polar, double* ux,
           double* uy, double* uz) const;

 private:
  std::vector<double> u_;
};

// An atom centre with its radius, distance from the origin and direction.
struct AtomCentre {
  double x, y, z, a;
  double R2, R;
  double theta, phi;
};

// Polar angles of the centre, the region test and the widening of the
// limits. False when the atom lies outside the plot region.
bool enter_region(double x, double y, double z, double a, data_limits* limits,
                  const plot_params& params, AtomCentre* c);

// Grid rows [i0, i1) and columns [j0, j1) that the atom's window covers,
// clipped to the grid. Empty when the window cannot be formed.
struct Window {
  int i0, i1, j0, j1;
};
Window search_window(const AtomCentre& c, const plot_params& params);

// Reports of one window point (verbose 99).
void report_point(const grid_point& g, const AtomCentre& c, double ux,
                  double uy, double uz, double A, double B, double C);

// Calls visit(point, Ra, Rb) for every point of the window whose ray meets
// the atom's sphere, in row order (phi outer, theta inner).
template <class Visit>
void for_each_hit(const AtomCentre& c, const Window& w, grid_point* grid,
                  const GridDirections& dirs, const plot_params& params,
                  Visit&& visit) {
  const size_t n_theta = static_cast<size_t>(params.n_theta);
  for (int i = w.i0; i < w.i1; ++i) {
    for (int j = w.j0; j < w.j1; ++j) {
      size_t index = static_cast<size_t>(i) * n_theta + static_cast<size_t>(j);
      double ux, uy, uz;
      dirs.get(grid, index, params.polar, &ux, &uy, &uz);
      double A = ux * ux + uy * uy + uz * uz;
      double B = -2 * (c.x * ux + c.y * uy + c.z * uz);
      double C = c.R2 - c.a * c.a;
      if (verbose >= 99) report_point(grid[index], c, ux, uy, uz, A, B, C);
      double Ra, Rb;
      if (quadratic_equation(A, B, C, &Ra, &Rb) == 0) continue;
      visit(grid[index], Ra, Rb);
    }
  }
}

// Reports of the NCS moves (verbose 2 and 3).
void report_input(int level, double x, double y, double z);
void report_output(int level, double x, double y, double z);

// Places one atom as the roadmap does: once unmoved without a matrix file
// or without NCS operators, else once per NCS operator (moved by the operator and then the skew when
// the operator is in use, unmoved when it is switched off). place(x, y, z,
// copy) returns 1 for an accepted placement; the sum is returned.
template <class Place>
int place_copies(double x, double y, double z, transform_matrix* matrices,
                 const plot_params& params, Place&& place) {
  // A matrix file with no NCS operator (only a map matrix) leaves the model
  // where it is: one copy, unmoved.
  if (params.use_matrix == 0 || params.ncs_n <= 0) {
    report_input(3, x, y, z);
    return place(x, y, z, 0);
  }
  int accepted = 0;
  for (int k = 0; k < params.ncs_n; ++k) {
    double px = x, py = y, pz = z;
    int slot = params.skew_n + k;
    if (matrices[slot].use == 1) {
      report_input(2, px, py, pz);
      if (verbose >= 2) {
        printf("rotation matrix No. %d\n", slot);
        printmatrix(stdout, matrices, slot);
      }
      transformation(&px, &py, &pz, matrices, slot, params.matrix_max, 0);
      report_output(2, px, py, pz);
      if (params.skew_n == 1) {
        report_input(3, px, py, pz);
        if (verbose >= 3) {
          printf("Skew Matrix:\n");
          printmatrix(stdout, matrices, 0);
        }
        transformation(&px, &py, &pz, matrices, 0, params.matrix_max, 0);
        report_output(3, px, py, pz);
      }
    }
    accepted += place(px, py, pz, k + 1);
  }
  return accepted;
}

}  // namespace ray

#endif  // VORNA_PELIGRAPH_H
