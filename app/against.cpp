// Distances from the roadmap to a second ("against") model: per model atom
// (nearest against atom centre), per grid point along the ray (the radial
// gap between the two surfaces), or from the roadmap surface point to the
// nearest against atom of the same NCS copy.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "peligraph.h"
#include "vorna.h"

namespace {

void widen(double v, double* lo, double* hi) {
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

void note_distance(double d, data_limits* limits) {
  widen(d, &limits->density_min, &limits->density_max);
  limits->density_absmax =
      std::max(std::fabs(limits->density_min), std::fabs(limits->density_max));
}

// ---------------------------------------------------------------------------
// Nearest against atom per model atom.

double pair_distance(const atom_record& a, const atom_record& b, double* dx,
                     double* dy, double* dz) {
  *dx = a.x - b.x;
  *dy = a.y - b.y;
  *dz = a.z - b.z;
  return sqrt(*dx * *dx + *dy * *dy + *dz * *dz);
}

void all_pairs(atom_record* atoms, int n, const atom_record* against, int m) {
  // The debugging reports (one per pair) keep one thread and pair order.
#pragma omp parallel for schedule(dynamic, 16) if (verbose < 99 && n > 64)
  for (int i = 0; i < n; ++i) {
    atom_record& atom = atoms[i];
    for (int j = 0; j < m; ++j) {
      double dx, dy, dz;
      double d = pair_distance(atom, against[j], &dx, &dy, &dz);
      if (verbose >= 99) {
        printf("atxyz: %f %f %f qatxyz: %f %f %f\n", atom.x, atom.y, atom.z,
               against[j].x, against[j].y, against[j].z);
        printf("xyzd: %f %f %f d: %f\n", dx, dy, dz, d);
      }
      if (d < atom.min_dist) atom.min_dist = d;
      if (verbose >= 99)
        printf("xyzd: %f %f %f d: %f atomd: %f\n", dx, dy, dz, d,
               atom.min_dist);
    }
  }
}

// A uniform cell grid over the against atoms. A query searches rings of
// cells outwards from its own cell and stops once every cell not yet
// searched lies further away than the best distance found, so the minimum
// is the one all pairs would give, computed by the same formula.
class CellIndex {
 public:
  bool build(const atom_record* against, int m) {
    lo_[0] = lo_[1] = lo_[2] = HUGE_VAL;
    double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int j = 0; j < m; ++j) {
      const double p[3] = {against[j].x, against[j].y, against[j].z};
      for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(p[a])) return false;
        lo_[a] = std::min(lo_[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
    double ext[3], L = 0.0;
    for (int a = 0; a < 3; ++a) {
      ext[a] = hi[a] - lo_[a];
      if (!std::isfinite(ext[a])) return false;
      L = std::max(L, ext[a]);
    }
    scale_ = L;
    for (int a = 0; a < 3; ++a) scale_ += std::fabs(lo_[a]);
    if (L == 0.0) {
      h_ = 1.0;
    } else {
      double floor_ext = L / 1024.0;
      double volume = 1.0;
      for (int a = 0; a < 3; ++a) volume *= std::max(ext[a], floor_ext);
      h_ = std::max(std::cbrt(volume / m), floor_ext);
      if (!(h_ > 0.0) || !std::isfinite(h_)) return false;
    }
    // About one cell per atom; never more than a few per atom.
    const double max_cells = 8.0 * m + 1024.0;
    for (;;) {
      double cells = 1.0;
      for (int a = 0; a < 3; ++a) {
        n_[a] = static_cast<int>(std::floor(ext[a] / h_)) + 1;
        cells *= n_[a];
      }
      if (cells <= max_cells) break;
      h_ *= 1.5;
    }
    size_t ncell = static_cast<size_t>(n_[0]) * n_[1] * n_[2];
    try {
      start_.assign(ncell + 1, 0);
      items_.resize(static_cast<size_t>(m));
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::vector<size_t> cell_of(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
      cell_of[j] = cell_index(against[j]);
      ++start_[cell_of[j] + 1];
    }
    for (size_t c = 0; c < ncell; ++c) start_[c + 1] += start_[c];
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int j = 0; j < m; ++j) items_[fill[cell_of[j]]++] = j;
    return true;
  }

  // Lowers atom.min_dist to its distance from the nearest against atom.
  void nearest(atom_record& atom, const atom_record* against) const {
    const double q[3] = {atom.x, atom.y, atom.z};
    long long qc[3];
    long long s0 = 0, smax = 0;
    double scale = scale_;
    for (int a = 0; a < 3; ++a) {
      double v = std::floor((q[a] - lo_[a]) / h_);
      // Far outside the grid the exact cell does not matter, only that it is
      // outside; keep the value convertible.
      v = std::min(std::max(v, -1e12), 1e12);
      if (std::isnan(v)) v = 0.0;
      qc[a] = static_cast<long long>(v);
      long long last = n_[a] - 1;
      long long outside = qc[a] < 0 ? -qc[a] : (qc[a] > last ? qc[a] - last : 0);
      s0 = std::max(s0, outside);
      smax = std::max(smax, std::max(qc[a] < 0 ? -qc[a] : qc[a],
                                     qc[a] > last ? qc[a] : last - qc[a]));
      scale += std::fabs(q[a]);
    }
    double best = atom.min_dist;
    for (long long s = s0; s <= smax; ++s) {
      visit_ring(qc, s, [&](size_t cell) {
        for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
          double dx, dy, dz;
          double d = pair_distance(atom, against[items_[k]], &dx, &dy, &dz);
          if (d < best) best = d;
        }
      });
      // Every atom not yet seen lies in a cell at least s + 1 cells away
      // along some axis, so at least s * h away; the margin covers the
      // rounding of the cell assignment and of the distance itself.
      double bound = static_cast<double>(s) * h_;
      if (best < bound - 1e-9 * (bound + scale)) break;
    }
    atom.min_dist = best;
  }

 private:
  size_t cell_index(const atom_record& p) const {
    const double v[3] = {p.x, p.y, p.z};
    size_t c[3];
    for (int a = 0; a < 3; ++a) {
      double f = std::floor((v[a] - lo_[a]) / h_);
      if (!(f >= 0.0)) f = 0.0;
      if (f > n_[a] - 1) f = n_[a] - 1;
      c[a] = static_cast<size_t>(f);
    }
    return (c[2] * static_cast<size_t>(n_[1]) + c[1]) * static_cast<size_t>(n_[0]) +
           c[0];
  }

  // Calls visit(cell) for every grid cell at Chebyshev distance s from qc.
  template <class Visit>
  void visit_ring(const long long qc[3], long long s, Visit&& visit) const {
    long long lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(qc[a] - s, 0LL);
      hi[a] = std::min(qc[a] + s, static_cast<long long>(n_[a]) - 1);
      if (lo[a] > hi[a]) return;
    }
    for (long long z = lo[2]; z <= hi[2]; ++z) {
      bool z_edge = (z == qc[2] - s || z == qc[2] + s);
      for (long long y = lo[1]; y <= hi[1]; ++y) {
        bool yz_edge = z_edge || y == qc[1] - s || y == qc[1] + s;
        size_t row = (static_cast<size_t>(z) * n_[1] + static_cast<size_t>(y)) *
                     static_cast<size_t>(n_[0]);
        if (yz_edge) {
          for (long long x = lo[0]; x <= hi[0]; ++x)
            visit(row + static_cast<size_t>(x));
        } else {
          // Inside the ring's y-z extent only the two x faces belong to it.
          long long x1 = qc[0] - s, x2 = qc[0] + s;
          if (x1 >= lo[0]) visit(row + static_cast<size_t>(x1));
          if (x2 != x1 && x2 <= hi[0]) visit(row + static_cast<size_t>(x2));
        }
      }
    }
  }

  double lo_[3] = {0, 0, 0};
  double h_ = 1.0;
  double scale_ = 0.0;
  int n_[3] = {1, 1, 1};
  std::vector<int> start_;
  std::vector<int> items_;
};

// ---------------------------------------------------------------------------
// Against atoms moved into an NCS copy, computed once per copy while memory
// allows (else on each use).
class CopyPositions {
 public:
  CopyPositions(const atom_record* against, int m, transform_matrix* matrices,
                const plot_params& params)
      : against_(against), m_(m), matrices_(matrices), params_(params) {
    int copies = params.use_matrix ? params.ncs_n + 1 : 1;
    cache_.resize(static_cast<size_t>(copies > 0 ? copies : 1));
  }

  // Position of against atom j in copy symm (0: unmoved).
  void get(int symm, int j, double* x, double* y, double* z) {
    if (!moves(symm)) {
      *x = against_[j].x;
      *y = against_[j].y;
      *z = against_[j].z;
      return;
    }
    std::vector<double>& c = cache_[static_cast<size_t>(symm)];
    if (c.empty() && cached_doubles_ + 3.0 * m_ <= kBudget) {
      try {
        c.resize(3 * static_cast<size_t>(m_));
        for (int k = 0; k < m_; ++k) move(symm, k, &c[3 * k], &c[3 * k + 1], &c[3 * k + 2]);
        cached_doubles_ += 3.0 * m_;
      } catch (const std::bad_alloc&) {
        c.clear();
      }
    }
    if (c.empty()) {
      move(symm, j, x, y, z);
      return;
    }
    *x = c[3 * static_cast<size_t>(j)];
    *y = c[3 * static_cast<size_t>(j) + 1];
    *z = c[3 * static_cast<size_t>(j) + 2];
  }

 private:
  static constexpr double kBudget = 32.0 * 1024 * 1024;  // doubles

  // A copy moves the atoms only when it names an operator that is in use,
  // as the roadmap placement does.
  bool moves(int symm) const {
    if (!params_.use_matrix || symm < 1 || symm > params_.ncs_n) return false;
    return matrices_[params_.skew_n + symm - 1].use == 1;
  }

  void move(int symm, int j, double* x, double* y, double* z) const {
    *x = against_[j].x;
    *y = against_[j].y;
    *z = against_[j].z;
    transformation(x, y, z, matrices_, params_.skew_n + symm - 1,
                   params_.matrix_max, 0);
    if (params_.skew_n == 1)
      transformation(x, y, z, matrices_, 0, params_.matrix_max, 0);
  }

  const atom_record* against_;
  int m_;
  transform_matrix* matrices_;
  const plot_params& params_;
  std::vector<std::vector<double>> cache_;
  double cached_doubles_ = 0.0;
};

// Methods 6 and 7: one placement of one against atom copy.
int surface_gap(double x, double y, double z, double a, grid_point* grid,
                data_limits* limits, const plot_params& params,
                const ray::GridDirections& dirs) {
  ray::AtomCentre c;
  if (!ray::enter_region(x, y, z, a, limits, params, &c)) return 0;
  ray::Window w = ray::search_window(c, params);
  const int r_mod = params.r_mod;
  ray::for_each_hit(c, w, grid, dirs, params, [&](grid_point& g, double r1,
                                                  double r2) {
    if (g.atom_index == -1) return;
    double Da = r1 - g.radius;
    double Db = r2 - g.radius;
    double D = std::fabs(Da) < std::fabs(Db) ? Da : Db;
    if (verbose >= 99) printf(" D Da Db %f %f %f\n", D, Da, Db);
    bool take = false;
    if (r_mod == 1)
      take = D < g.value || g.value == UNSET_MAX;
    else if (r_mod == 2)
      take = D > g.value || g.value == UNSET_MIN;
    if (!take) return;
    if (verbose >= 99) printf(" Original D New D: %f %f\n", g.value, D);
    g.value = D;
    note_distance(D, limits);
  });
  return 1;
}

// Methods 8 and 9: from each held surface point to the nearest against atom
// of the point's copy.
int surface_to_atoms(grid_point* grid, const atom_record* against,
                     transform_matrix* matrices, data_limits* limits,
                     const plot_params& params) {
  const int m = params.against_atom_n;
  CopyPositions positions(against, m, matrices, params);
  int count = 0;
  const size_t n = static_cast<size_t>(params.n_phi) *
                   static_cast<size_t>(params.n_theta);
  for (size_t g = 0; g < n; ++g) {
    grid_point& p = grid[g];
    // An empty point has no surface to measure from.
    if (p.atom_index == -1) continue;
    double ux, uy, uz;
    polar2cart(params.polar, p.theta, p.phi, &ux, &uy, &uz);
    double sx = ux * p.radius, sy = uy * p.radius, sz = uz * p.radius;
    if (verbose >= 99)
      printf("X, Y, Z, R, Theta, Phi, %f %f %f %f %f %f\n", sx, sy, sz,
             p.radius, p.theta, p.phi);
    for (int j = 0; j < m; ++j) {
      double ax, ay, az;
      positions.get(p.symm, j, &ax, &ay, &az);
      double dx = ax - sx, dy = ay - sy, dz = az - sz;
      double d = sqrt(dx * dx + dy * dy + dz * dz);
      if (!(params.d_min < d && d < params.d_max && d < p.value)) continue;
      p.value = d;
      note_distance(d, limits);
      widen(against[j].x, &limits->X_min, &limits->X_max);
      widen(against[j].y, &limits->Y_min, &limits->Y_max);
      widen(against[j].z, &limits->Z_min, &limits->Z_max);
      widen(against[j].radius, &limits->radius_min, &limits->radius_max);
      widen(sqrt(ax * ax + ay * ay + az * az), &limits->R_min, &limits->R_max);
      widen(p.theta, &limits->theta_min, &limits->theta_max);
      widen(p.phi, &limits->phi_min, &limits->phi_max);
    }
    if (p.value != UNSET_MAX) ++count;
  }
  return count;
}

}  // namespace

void cal_agst_atom_dist(atom_record* atoms, int n, const atom_record* against,
                        int m) {
  if (n <= 0 || m <= 0) return;
  // Small problems and the debugging reports (one per pair) take all pairs.
  if (verbose >= 99 ||
      static_cast<long long>(n) * static_cast<long long>(m) <= 4096) {
    all_pairs(atoms, n, against, m);
    return;
  }
  CellIndex index;
  if (!index.build(against, m)) {
    all_pairs(atoms, n, against, m);
    return;
  }
  // Each model atom's minimum is its own, found the same way on any thread.
#pragma omp parallel for schedule(dynamic, 64) if (n > 256)
  for (int i = 0; i < n; ++i) index.nearest(atoms[i], against);
}

int cal_agst_surf_dist(grid_point* grid, const atom_record* against,
                       transform_matrix* matrices, data_limits* limits,
                       const plot_params& params) {
  const int method = params.color_method;
  const bool gap = method == 6 || method == 7;
  const bool atomic = method == 8 || method == 9;
  if (!gap && !atomic) return 0;

  double initial = UNSET_MAX;
  if (gap) {
    if (params.r_mod == 1) {
      initial = UNSET_MAX;
    } else if (params.r_mod == 2) {
      initial = UNSET_MIN;
    } else {
      printf(
          "Cannot assign the default distance value because color method and "
          "r_mode direction\n");
      error_exit(5);
    }
  }
  const size_t n = static_cast<size_t>(params.n_phi) *
                   static_cast<size_t>(params.n_theta);
  for (size_t g = 0; g < n; ++g) grid[g].value = initial;

  if (atomic) return surface_to_atoms(grid, against, matrices, limits, params);

  ray::GridDirections dirs(grid, params);
  int count = 0;
  for (int j = 0; j < params.against_atom_n; ++j) {
    const atom_record& atom = against[j];
    count += ray::place_copies(
        atom.x, atom.y, atom.z, matrices, params,
        [&](double x, double y, double z, int) {
          return surface_gap(x, y, z, atom.radius, grid, limits, params, dirs);
        });
  }
  return count;
}

int polar_dis_assign(double x, double y, double z, double radius,
                     grid_point* grid, data_limits* limits,
                     const plot_params& params) {
  ray::GridDirections on_demand;
  return surface_gap(x, y, z, radius, grid, limits, params, on_demand);
}
