// Shared set-up of the model tests (roadmap placement, against distances):
// a grid laid out as the run lays it out for a model, and points along a
// ray.
#ifndef VORNA_TESTS_MODEL_FIXTURE_H
#define VORNA_TESTS_MODEL_FIXTURE_H

#include <cstddef>
#include <vector>

#include "testsupport.h"
#include "vorna.h"

namespace modelfix {

// A grid built as the run builds it, with its own settings and limits.
struct Grid {
  explicit Grid(plot_params q) : p(q) {
    p.n_phi = static_cast<int>((p.endPhi - p.begPhi) / p.delta_angle + 1.5);
    p.n_theta =
        static_cast<int>((p.endTheta - p.begTheta) / p.delta_angle + 1.5);
    g.resize(static_cast<size_t>(p.n_phi) * p.n_theta);
    for (int i = 0; i < p.n_phi; ++i)
      for (int j = 0; j < p.n_theta; ++j) {
        grid_point& pt = at(i, j);
        pt.theta = p.begTheta + j * p.delta_angle;
        pt.phi = p.begPhi + i * p.delta_angle;
        pt.atom_index = -1;
        pt.symm = 0;
        pt.radius = p.r_mod == 1 ? 0.0 : UNSET_MAX;
        pt.value = 0.0;
      }
    init_limits(&limits);
  }
  grid_point& at(int i, int j) { return g[static_cast<size_t>(i) * p.n_theta + j]; }
  plot_params p;
  std::vector<grid_point> g;
  data_limits limits{};
};

// A point at distance R along the direction (theta, phi).
inline void along(int polar, double theta, double phi, double R, double* x,
                  double* y, double* z) {
  polar2cart(polar, theta, phi, x, y, z);
  *x *= R;
  *y *= R;
  *z *= R;
}

}  // namespace modelfix

#endif  // VORNA_TESTS_MODEL_FIXTURE_H
