// The roadmap: every atom (and every NCS copy of it) claims the grid rays
// that pierce its sphere when it lies further out, further in or nearer to
// the ray than the atom holding the ray; and the grid printed as a table.
#include "peligraph.h"

#include <cmath>
#include <new>

namespace ray {

// Caches one unit direction per grid point, three doubles per point in grid order, so the rays of
// every atom are read rather than recomputed. If the cache cannot be built it stays empty and get
// computes each direction from the grid's theta and phi, with the same results.
GridDirections::GridDirections(const grid_point* grid,
                               const plot_params& params) {
  // A grid with no rows or columns leaves the cache empty.
  if (params.n_phi <= 0 || params.n_theta <= 0) return;
  // The product is formed in size_t so a large grid cannot overflow int. For example, 360 by 180
  // points gives 64800 directions and 194400 doubles.
  size_t n = static_cast<size_t>(params.n_phi) *
             static_cast<size_t>(params.n_theta);
  // If allocation fails, the half-built vector is cleared so that get takes its fallback path for
  // every index.
  try {
    u_.resize(3 * n);
  } catch (const std::bad_alloc&) {
    u_.clear();
    return;  // computed on demand instead
  }
  for (size_t g = 0; g < n; ++g)
    polar2cart(params.polar, grid[g].theta, grid[g].phi, &u_[3 * g],
               &u_[3 * g + 1], &u_[3 * g + 2]);
}

// An empty cache means each call converts grid[index] itself. Otherwise the three stored
// components at 3 * index are copied out.
void GridDirections::get(const grid_point* grid, size_t index, int polar,
                         double* ux, double* uy, double* uz) const {
  if (u_.empty()) {
    polar2cart(polar, grid[index].theta, grid[index].phi, ux, uy, uz);
    return;
  }
  *ux = u_[3 * index];
  *uy = u_[3 * index + 1];
  *uz = u_[3 * index + 2];
}

namespace {

void widen(double v, double* lo, double* hi) {
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

// First index of a window edge: (int)v - 1, not below 0. Returns n (an
// empty range) when v is not a number or lies past the grid, so that no
// out-of-range value is ever converted.
int window_start(double v, int n) {
  // Every out-of-range case returns before the cast, because converting a NaN or an over-large
  // double to int is undefined. Example with n = 360: v = 12.7 gives 11, v = 0.5 gives 0, and v =
  // 361 gives 360, which is an empty range.
  if (std::isnan(v)) return n;
  if (v < 0.0) return 0;
  if (v >= static_cast<double>(n) + 1.0) return n;
  int s = static_cast<int>(v) - 1;
  return s < 0 ? 0 : s;
}

}  // namespace

// Fills c with the centre's Cartesian and polar position, radius a and squared distance R2. It
// returns false, leaving limits untouched, when the centre lies outside the box or the angular
// window. The window is widened by half a grid step on each side.
bool enter_region(double x, double y, double z, double a, data_limits* limits,
                  const plot_params& p, AtomCentre* c) {
  double half = p.delta_angle * 0.5;
  c->x = x;
  c->y = y;
  c->z = z;
  c->a = a;
  c->R2 = x * x + y * y + z * z;
  c->R = sqrt(c->R2);
  cart2polar(p.polar, x, y, z, &c->theta, &c->phi);
  if (verbose >= 99)
    printf("X, Y, Z, R, Theta, Phi, %f %f %f %f %f %f\n", x, y, z, c->R,
           c->theta, c->phi);

  // Products, so that the order of the two bounds does not matter.
  if ((x - p.begX) * (x - p.endX) > 0) return false;
  if ((y - p.begY) * (y - p.endY) > 0) return false;
  if ((z - p.begZ) * (z - p.endZ) > 0) return false;
  // Example with begPhi 0, endPhi 90 and half 0.5. phi = 91 gives 0.5 * 91.5 > 0, so it is
  // rejected. phi = 90.4 gives -0.1 * 90.9 < 0, so it is kept.
  if ((c->phi - p.endPhi - half) * (c->phi + half - p.begPhi) > 0) return false;
  if ((c->theta - p.endTheta - half) * (c->theta + half - p.begTheta) > 0)
    return false;

  // Only accepted centres widen the data limits.
  widen(x, &limits->X_min, &limits->X_max);
  widen(y, &limits->Y_min, &limits->Y_max);
  widen(z, &limits->Z_min, &limits->Z_max);
  widen(a, &limits->radius_min, &limits->radius_max);
  widen(c->R, &limits->R_min, &limits->R_max);
  widen(c->theta, &limits->theta_min, &limits->theta_max);
  widen(c->phi, &limits->phi_min, &limits->phi_max);
  return true;
}

// around is the angular half-width the sphere subtends, in degrees. Example: a = 1.7, R = 20 and
// delta_angle = 1 give around = 4.86. The side is then 9.72, cut to 9, plus 5 = 14 cells. At R = 0
// around is 90 degrees.
Window search_window(const AtomCentre& c, const plot_params& p) {
  double pi = acos(-1.0);
  double around = atan(c.a / c.R) * (180.0 / pi);
  int i0 = window_start((c.phi - p.begPhi - around) / p.delta_angle, p.n_phi);
  int j0 = window_start((c.theta - p.begTheta - around) / p.delta_angle,
                        p.n_theta);
  // The side never needs to exceed the grid; clamp before converting.
  double side_v = 2 * around / p.delta_angle;
  // Capping the side at n_phi + n_theta keeps the conversion in int range. The end indices are
  // clamped to the grid anyway.
  double cap = static_cast<double>(p.n_phi) + static_cast<double>(p.n_theta);
  int side = 0;
  if (!std::isnan(side_v)) {
    if (side_v > cap) side_v = cap;
    // A negative width, possible when a or delta_angle is negative, ends at a side of 0 after the
    // five-cell pad.
    if (side_v < -10.0) side_v = -10.0;
    side = static_cast<int>(side_v) + 5;
    if (side < 0) side = 0;
  }
  if (verbose >= 99) {
    printf(" X Y Z: %f %f %f\n", c.x, c.y, c.z);
    printf(" Phi Theta delta_angle %f %f %f\n", c.phi, c.theta, p.delta_angle);
    printf(" angle_around: %f Phi_ard_min %d Theta_ard_min %d angle_sch_step %d\n",
           around, i0, j0, side);
  }
  Window w;
  w.i0 = i0;
  w.j0 = j0;
  // The sum is formed in long long because i0 + side can pass INT_MAX on a huge grid before
  // clamping.
  long long i1 = static_cast<long long>(i0) + side;
  long long j1 = static_cast<long long>(j0) + side;
  w.i1 = static_cast<int>(i1 < p.n_phi ? i1 : p.n_phi);
  w.j1 = static_cast<int>(j1 < p.n_theta ? j1 : p.n_theta);
  return w;
}

void report_point(const grid_point& g, const AtomCentre& c, double ux,
                  double uy, double uz, double A, double B, double C) {
  printf(
      " test Theta Phi, X_ard, Y_ard, Z_ard %20.13f %20.13f %20.13f %20.13f "
      "%20.13f\n",
      g.theta, g.phi, ux, uy, uz);
  printf(" R %20.13f X_ard Y_ard Z_ard: %20.13f %20.13f %20.13f\n", c.R, ux, uy,
         uz);
  printf(" A B C %20.13f %20.13f %20.13f\n", A, B, C);
}

// Prints only when verbose is at least level.
void report_input(int level, double x, double y, double z) {
  if (verbose >= level)
    printf("Input: X: %10.3f Y: %10.3f Z: %10.3f\n", x, y, z);
}

void report_output(int level, double x, double y, double z) {
  if (verbose >= level) printf(" Output: %10.3f %10.3f %10.3f\n", x, y, z);
}

}  // namespace ray

namespace {

// One placement of one atom copy on the grid.
int assign_atom(double x, double y, double z, double a, grid_point* grid,
                data_limits* limits, int atom_index, int copy,
                const plot_params& params, const ray::GridDirections& dirs) {
  ray::AtomCentre c;
  // A copy outside the region changes nothing and is not counted.
  if (!ray::enter_region(x, y, z, a, limits, params, &c)) return 0;
  ray::Window w = ray::search_window(c, params);
  const int r_mod = params.r_mod;
  double pi = acos(-1.0);
  ray::for_each_hit(c, w, grid, dirs, params, [&](grid_point& g, double Ra,
                                                  double Rb) {
    double Rnew;
    bool claims;
    // With r_mod 1 the larger of Ra and Rb competes, and it must exceed the ray's current radius.
    // With r_mod 2 the smaller competes, and it must be below the current radius.
    if (r_mod == 1) {
      Rnew = Ra > Rb ? Ra : Rb;
      if (verbose >= 99) printf(" Rmax Ra Rb %f %f %f\n", Rnew, Ra, Rb);
      claims = Rnew > g.radius;
    } else if (r_mod == 2) {
      Rnew = Ra < Rb ? Ra : Rb;
      if (verbose >= 99) printf(" Rmax Ra Rb %f %f %f\n", Rnew, Ra, Rb);
      claims = Rnew < g.radius;
    } else {
      double angle = angle_btween(params.polar, g.theta, g.phi, c.theta, c.phi);
      // The distance from the centre to the ray. Example: R = 20 at 3 degrees gives 20 *
      // sin(0.0524), about 1.05, within a 1.7 radius. Any r_mod other than 1 or 2 uses this
      // distance, but only 3 checks it.
      Rnew = c.R * sin(angle * (pi / 180.0));
      if (verbose >= 99) printf(" Rmax Ra Rb %f %f %f\n", Rnew, Ra, Rb);
      // A real root means the ray passes within the radius; only rounding
      // can put it outside, so allow for that.
      if (r_mod == 3 && Rnew - a > 1e-9 * a) {
        printf("shortest distance bigger than atom radius! error\n");
        error_exit(96);
      }
      claims = Rnew < g.radius;
    }
    // The comparisons are strict, so a tie keeps the ray's earlier holder.
    if (!claims) return;
    if (verbose >= 99) printf(" Original R New R: %f %f\n", g.radius, Rnew);
    // The copy number is stored so that ascii_output can place the atom where this copy was.
    g.atom_index = atom_index;
    g.radius = Rnew;
    g.symm = copy;
  });
  // Returns 1 for every accepted copy, even one that claimed no ray.
  return 1;
}

}  // namespace

// Places one copy without building a direction cache for the whole grid.
int polar_res_assign(double x, double y, double z, double radius,
                     grid_point* grid, data_limits* limits, int atom_index,
                     int copy, const plot_params& params) {
  ray::GridDirections on_demand;
  return assign_atom(x, y, z, radius, grid, limits, atom_index, copy, params,
                     on_demand);
}

int peligraph(grid_point* grid, const atom_record* atoms,
              transform_matrix* matrices, data_limits* limits,
              const plot_params& params) {
  // One cache serves every atom and copy of the run.
  ray::GridDirections dirs(grid, params);
  int accepted = 0;
  // Atoms go in index order, so on a tie the lower index keeps the ray.
  for (int i = 0; i < params.pdb_atom_n; ++i) {
    const atom_record& atom = atoms[i];
    // Adds whatever place_copies returns for this atom's copies.
    accepted += ray::place_copies(
        atom.x, atom.y, atom.z, matrices, params,
        [&](double x, double y, double z, int copy) {
          return assign_atom(x, y, z, atom.radius, grid, limits, i, copy,
                             params, dirs);
        });
  }
  return accepted;
}

// Returns the number of real roots. r1 takes +sqrt(D), so r1 is the larger root when a > 0.
// Example: a = 1, b = -3, c = 2 gives D = 1, r1 = 2, r2 = 1, and a return of 2. A negative
// discriminant sets both roots to UNSET_MIN.
int quadratic_equation(double a, double b, double c, double* r1, double* r2) {
  double D = b * b - (4 * a) * c;
  if (D < 0) {
    *r1 = UNSET_MIN;
    *r2 = UNSET_MIN;
    return 0;
  }
  if (D == 0) {
    *r1 = -b / (2 * a);
    *r2 = *r1;
    return 1;
  }
  double s = sqrt(D);
  *r1 = (s - b) / (2 * a);
  *r2 = -(b + s) / (2 * a);
  return 2;
}

void ascii_output(const grid_point* grid, const atom_record* atoms,
                  transform_matrix* matrices, const plot_params& params) {
  const bool model = params.pdb_on != 0;
  if (model)
    printf(
        "   Theta     Phi     Radius  Residue/No.  Atom / No.     X        Y   "
        "     Z     SYMM    Density  \n");
  else
    printf("   Theta     Phi     Density\n");
  // Rows run phi-major: point (i, j) is at i * n_theta + j, the same layout as the direction
  // cache.
  for (int i = 0; i < params.n_phi; ++i) {
    for (int j = 0; j < params.n_theta; ++j) {
      const grid_point& g =
          grid[static_cast<size_t>(i) * static_cast<size_t>(params.n_theta) +
               static_cast<size_t>(j)];
      if (!model) {
        printf(" %7.2f  %7.2f  %12.5E\n", g.theta, g.phi, g.value);
        continue;
      }
      // An atom index of -1 marks a ray that no atom claimed. Its radius is printed as it stands.
      if (g.atom_index == -1) {
        printf(
            " %7.2f  %7.2f  %8.3f      N/A         N/A        N/A      N/A     "
            " N/A     N/A %12.5E\n",
            g.theta, g.phi, g.radius, g.value);
        continue;
      }
      const atom_record& atom = atoms[g.atom_index];
      double x = atom.x, y = atom.y, z = atom.z;
      // The printed position is the one the copy was placed at: a switched
      // off operator placed the atom unmoved.
      if (params.use_matrix && g.symm >= 1 && g.symm <= params.ncs_n) {
        // Copy s uses slot skew_n - 1 + s. For example, skew_n = 1 and symm = 2 give slot 2. When
        // skew_n is 1, matrix 0 is then applied after it.
        int slot = params.skew_n - 1 + g.symm;
        if (matrices[slot].use == 1) {
          transformation(&x, &y, &z, matrices, slot, params.matrix_max, 0);
          if (params.skew_n == 1)
            transformation(&x, &y, &z, matrices, 0, params.matrix_max, 0);
        }
      }
      printf(
          " %7.2f  %7.2f  %8.3f   %3s /%4d  %3s /%5d %8.3f %8.3f %8.3f %4d  "
          "%12.5E\n",
          g.theta, g.phi, g.radius, atom.res_name, atom.res_seq,
          atom.atom_name, atom.serial, x, y, z, g.symm, g.value);
    }
  }
}
