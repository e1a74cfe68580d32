// Radial density projection: one value per grid direction from trilinear
// samples of a map along the ray, optionally on an icosahedral shell, through
// the map's own matrix and over the NCS operators.
//
// The projection is the program's main work (tens of millions of samples for
// a large map averaged over 60 operators). The rays are shared out over every
// thread the run may use (OMP_NUM_THREADS, or every core); each ray is
// computed whole on one thread, so its value does not depend on the thread
// count, and its warnings are printed in ray order. At verbose 1 and below
// the per-point warnings of a pass are listed for its first points only and
// summed up at its end, so that a map the rays mostly miss (a few hundred
// megabytes of warnings per pass otherwise) keeps the log short. The loop
// keeps all per-map and per-operator set-up out of the per-sample path: the
// moves are read once, inverses are computed once per slot (on one thread on
// first use, so that a singular matrix still ends the run where the first
// inverted move happens; before the rays are shared out otherwise), strides
// and offsets are precomputed. The arithmetic of each step is the plain one,
// in the same order, so the values do not depend on this.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <omp.h>

#include "vorna.h"

namespace {

// One affine move p' = R p + T, or no move at all.
struct Move {
  bool active = false;
  double R[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double T[3] = {0, 0, 0};

  inline void apply(double* x, double* y, double* z) const {
    if (!active) return;
    const double x0 = *x, y0 = *y, z0 = *z;
    *x = R[0] * x0 + R[1] * y0 + R[2] * z0 + T[0];
    *y = R[3] * x0 + R[4] * y0 + R[5] * z0 + T[1];
    *z = R[6] * x0 + R[7] * y0 + R[8] * z0 + T[2];
  }
};

Move forward_move(const transform_matrix& m) {
  Move mv;
  mv.active = true;
  for (int i = 0; i < 9; ++i) mv.R[i] = m.rotation[i];
  for (int i = 0; i < 3; ++i) mv.T[i] = m.translation[i];
  return mv;
}

// The inverse move of slot k, R^-1 p - R^-1 T, with the values of the
// matrix kernel's own inverse. The scratch slot is left as it was found.
Move inverse_move(transform_matrix* matrices, int k, int matrix_max) {
  transform_matrix& scratch = matrices[matrix_max - 1];
  const transform_matrix saved = scratch;
  matrixinv(matrices, k, matrix_max);
  Move mv = forward_move(scratch);
  scratch = saved;
  return mv;
}

// Trilinear sampling of one map.
struct Sampler {
  const double* map;
  double v;                 // voxel size
  double inv_v;             // its reciprocal, for cache hints only
  double sv[3];             // start * voxel size per axis
  double last[3];           // actual - 1 per axis: the first cell index out
  int64_t nx, ny, nxy;      // row length, rows, section size

  Sampler(const double* m, const map_settings& ms) : map(m) {
    const map_header& h = ms.header;
    v = h.voxel_size;
    inv_v = 1.0 / v;
    for (int a = 0; a < 3; ++a) {
      sv[a] = h.start[a] * h.voxel_size;
      last[a] = static_cast<double>(h.actual[a]) - 1.0;
    }
    nx = h.actual[0];
    ny = h.actual[1];
    nxy = nx * ny;
  }

  // Cell indices of the point, or false when it lies outside the map. The
  // test is made on the unconverted fractions so that a point far outside
  // never converts an out-of-range value; -1 < f < 0 still falls in cell 0.
  inline bool cell(double x, double y, double z, double* fx, double* fy,
                   double* fz, int64_t* i, int64_t* j, int64_t* k) const {
    *fx = (x - sv[0]) / v;
    *fy = (y - sv[1]) / v;
    *fz = (z - sv[2]) / v;
    if (!(*fx > -1.0 && *fx < last[0] && *fy > -1.0 && *fy < last[1] &&
          *fz > -1.0 && *fz < last[2]))
      return false;
    *i = static_cast<int64_t>(*fx);
    *j = static_cast<int64_t>(*fy);
    *k = static_cast<int64_t>(*fz);
    return true;
  }

  // Brings the cell of a point towards the cache ahead of its sample; the
  // indices are clamped into the map, so any point gives a valid address.
  inline void prefetch(double x, double y, double z) const {
    // Only an address: a product by the reciprocal is close enough.
    const double f[3] = {(x - sv[0]) * inv_v, (y - sv[1]) * inv_v,
                         (z - sv[2]) * inv_v};
    int64_t c[3];
    for (int a = 0; a < 3; ++a) {
      const double hi = last[a] - 1.0;
      const double t = f[a] > 0.0 ? (f[a] < hi ? f[a] : hi) : 0.0;
      c[a] = static_cast<int64_t>(t);
    }
    const double* p = map + (c[0] + nx * (c[1] + ny * c[2]));
    touch(p);
    touch(p + nx + 1);
    touch(p + nxy);
    touch(p + nxy + nx + 1);
  }

  static inline void touch(const double* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // The compiler may drop a prefetch builtin whose address it finds
    // costly; the instruction itself cannot be dropped.
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
  }

  inline double blend(double fx, double fy, double fz, int64_t i, int64_t j,
                      int64_t k) const {
    const double u = fx - static_cast<double>(i);
    const double wy = fy - static_cast<double>(j);
    const double wz = fz - static_cast<double>(k);
    const double* c = map + (i + nx * (j + ny * k));
    const double c000 = c[0], c100 = c[1];
    const double c010 = c[nx], c110 = c[nx + 1];
    const double c001 = c[nxy], c101 = c[nxy + 1];
    const double c011 = c[nxy + nx], c111 = c[nxy + nx + 1];
    return c000 + (c100 - c000) * u + (c010 - c000) * wy +
           (c001 - c000) * wz + (c110 - c010 - c100 + c000) * u * wy +
           (c101 - c001 - c100 + c000) * u * wz +
           (c011 - c001 - c010 + c000) * wy * wz +
           (c111 - c110 - c101 - c011 + c100 + c010 + c001 - c000) * u * wy *
               wz;
  }
};

// The warning lines of one ray. On one thread they are printed as they
// arise; with several threads each ray records its own (runs of the same
// line pair are counted, not stored) and the rays' records are printed in
// ray order afterwards, so the output is the same for any thread count.
enum NoteKind : unsigned char {
  kOutside,       // a sample point outside the map
  kNoCopy,        // one-copy averaging found no copy inside the map
  kNoIcoRadius,   // the icosahedral radius cannot be used
  kIcoTooLong,    // the icosahedral radial walk takes too many steps
};

struct Note {
  NoteKind kind;
  int64_t count;
};

void print_note(NoteKind kind, int g, const grid_point& pt) {
  switch (kind) {
    case kOutside:
      std::printf(" Warning!!!Point is out of the map boundary!!!\n");
      std::printf(" The density will be treated as 0.0!!!\n");
      break;
    case kNoCopy:
      std::printf(" Warning!!!Cannot interpolate density grid %d\n", g);
      std::printf(" The density will be treated as 0.0!!!\n");
      break;
    case kNoIcoRadius:
      std::printf(
          " Warning!!!No icosahedral radius along grid %d (theta %f phi %f), "
          "no density taken!!!\n",
          g, pt.theta, pt.phi);
      break;
    case kIcoTooLong:
      std::printf(
          " Warning!!!Icosahedral radial range along grid %d (theta %f phi %f) "
          "takes too many steps, no density taken!!!\n",
          g, pt.theta, pt.phi);
      break;
  }
}

// Points of one kind of per-point warning listed per pass at verbose 1 and
// below; the rest are counted in one line at the pass's end.
constexpr int64_t kListedPerPass = 100;

// The printed warnings of one projection pass, in ray order.
class PassLog {
 public:
  PassLog() : list_all_(verbose >= 2) {}

  void print(NoteKind kind, int64_t count, int g, const grid_point& pt) {
    int64_t take = count;
    if (!list_all_ && (kind == kOutside || kind == kNoCopy)) {
      const int64_t room = std::max<int64_t>(0, kListedPerPass - shown_[kind]);
      take = std::min(count, room);
      shown_[kind] += take;
      left_[kind] += count - take;
    }
    for (int64_t c = 0; c < take; ++c) print_note(kind, g, pt);
  }

  void print(const std::vector<Note>& notes, int g, const grid_point& pt) {
    for (const Note& n : notes) print(n.kind, n.count, g, pt);
  }

  // The points left out of the list.
  void finish() const {
    if (left_[kOutside] > 0)
      std::printf(" Warning!!!%lld more points are out of the map boundary "
                  "(not listed; -v 2 lists them all); their density is "
                  "treated as 0.0!!!\n",
                  static_cast<long long>(left_[kOutside]));
    if (left_[kNoCopy] > 0)
      std::printf(" Warning!!!Cannot interpolate density at %lld more grid "
                  "points (not listed; -v 2 lists them all); their density "
                  "is treated as 0.0!!!\n",
                  static_cast<long long>(left_[kNoCopy]));
  }

 private:
  bool list_all_;
  int64_t shown_[2] = {0, 0};  // by kind, kOutside and kNoCopy
  int64_t left_[2] = {0, 0};
};

// The warnings and sample counts of one ray.
class RayNotes {
 public:
  // Printing at once, every warning.
  RayNotes(int g, const grid_point& pt)
      : g_(g), pt_(pt), log_(nullptr), record_(nullptr) {}
  // Printing at once through the pass's log.
  RayNotes(int g, const grid_point& pt, PassLog* log)
      : g_(g), pt_(pt), log_(log), record_(nullptr) {}
  // Recording into *record.
  RayNotes(int g, const grid_point& pt, std::vector<Note>* record)
      : g_(g), pt_(pt), log_(nullptr), record_(record) {}

  void add(NoteKind kind) {
    if (record_ != nullptr) {
      if (!record_->empty() && record_->back().kind == kind)
        ++record_->back().count;
      else
        record_->push_back(Note{kind, 1});
    } else if (log_ != nullptr) {
      log_->print(kind, 1, g_, pt_);
    } else {
      print_note(kind, g_, pt_);
    }
  }

  int64_t samples = 0;  // points tested against the map
  int64_t outside = 0;  // of which outside

 private:
  int g_;
  const grid_point& pt_;
  PassLog* log_;
  std::vector<Note>* record_;
};

// The matrix kernel ends the run when it inverts a slot with a row of
// zeros (or of not-a-numbers); such a slot is inverted only where a run on
// one thread would invert it.
bool kernel_inverts(const transform_matrix& m) {
  for (int i = 0; i < 3; ++i)
    if (row_largest(&m.rotation[i * 3], 3) == 0.0) return false;
  return true;
}

// Everything one projection needs, prepared once per call.
class Projector {
 public:
  Projector(const double* map_density, transform_matrix* matrices,
            const map_settings& ms, const plot_params& params)
      : sampler_(map_density, ms),
        matrices_(matrices),
        matrix_max_(params.matrix_max),
        skew_n_(params.skew_n),
        ncs_n_(matrices ? params.ncs_n : 0),
        average_(ms.average),
        debug_(verbose >= 99),
        debug99_(verbose == 99),
        warn_(verbose >= 1) {
    if (ncs_n_ < 0) ncs_n_ = 0;
    // The moves of operator i for averaging: forward for use 1, inverse for
    // use 2, none otherwise.
    op_kind_.assign(ncs_n_, 0);
    fwd_.resize(ncs_n_);
    inv_.resize(ncs_n_);
    inv_ready_.assign(ncs_n_, 0);
    for (int i = 0; i < ncs_n_; ++i) {
      const transform_matrix& m = matrices_[skew_n_ + i];
      op_kind_[i] = m.use == 2 ? 2 : m.use == 1 ? 1 : 0;
      fwd_[i] = forward_move(m);
    }
    // The map move: the operator of a per-operator plot, then the map's own
    // matrix, each forward or inverted by its use.
    plot_slot_ = -1;
    if (matrices_ && ms.ncs_plot >= 1 && ms.ncs_plot <= ncs_n_)
      plot_slot_ = skew_n_ + ms.ncs_plot - 1;
    map_slot_ = matrices_ ? ms.map_matrix_index : -1;
    if (map_slot_ < 0 || map_slot_ >= matrix_max_) map_slot_ = -1;
    plot_ready_ = map_ready_ = false;
  }

  // Computes every move a projection may take, so that the projector is
  // only read from then on (and can be copied to each thread). False, with
  // nothing computed, when a move it may take would end the run: that must
  // happen where a run on one thread ends it.
  bool prepare_all() {
    // Every averaging mode but 0 and 1 samples one copy.
    const bool one_copy = average_ != 0 && average_ != 1;
    std::vector<int> ops;
    for (int i = 0; i < ncs_n_; ++i) {
      const int use = matrices_[skew_n_ + i].use;
      if ((average_ == 1 || one_copy) && use == 2) ops.push_back(i);
      if (one_copy && use == 1) ops.push_back(i);
    }
    for (int i : ops)
      if (!kernel_inverts(matrices_[skew_n_ + i])) return false;
    for (int k : {plot_slot_, map_slot_})
      if (k >= 0 && matrices_[k].use == 2 && !kernel_inverts(matrices_[k]))
        return false;
    for (int i : ops) inverse(i);
    prepare_map_move();
    return true;
  }

  // Samples the map at r u and adds to *acc and *nvxl as the averaging mode
  // asks. g, atom and symm are those of the grid point; ahead is a radius
  // whose cells may be fetched early (NaN for none).
  void sum_at(double ux, double uy, double uz, double r, double ahead, int g,
              int atom, int symm, double* acc, int* nvxl, RayNotes& notes) {
    const double x = r * ux, y = r * uy, z = r * uz;
    if (debug99_) std::printf("average? %d\n", average_);
    if (average_ == 0) {
      double qx = x, qy = y, qz = z;
      if (debug_) std::printf("XYZ %f %f %f\n", qx, qy, qz);
      map_move(&qx, &qy, &qz);
      if (debug_) std::printf("XYZ_rotate: %f %f %f\n", qx, qy, qz);
      add_sample(qx, qy, qz, acc, nvxl, notes);
      return;
    }
    if (average_ == 1 && !debug_) {
      average_all(x, y, z, ux, uy, uz, ahead, acc, nvxl, notes);
      return;
    }
    if (average_ == 1) {
      for (int i = 0; i < ncs_n_; ++i) {
        double qx = x, qy = y, qz = z;
        op_move(i, &qx, &qy, &qz, x, y, z);
        map_move(&qx, &qy, &qz);
        if (debug99_) std::printf("rot map XYZ: %f %f %f\n", qx, qy, qz);
        add_sample(qx, qy, qz, acc, nvxl, notes);
        if (debug99_)
          std::printf("index %d density %f nvxl %d\n", g, *acc, *nvxl);
      }
      return;
    }
    if (atom == -1) {
      // One copy: the first operator whose copy lands inside the map.
      for (int i = 0; i < ncs_n_; ++i) {
        double qx = x, qy = y, qz = z;
        op_move(i, &qx, &qy, &qz, x, y, z);
        map_move(&qx, &qy, &qz);
        if (debug99_) std::printf("rot map XYZ: %f %f %f\n", qx, qy, qz);
        double fx, fy, fz;
        int64_t ci, cj, ck;
        if (sampler_.cell(qx, qy, qz, &fx, &fy, &fz, &ci, &cj, &ck)) {
          const double rho = sampler_.blend(fx, fy, fz, ci, cj, ck);
          if (debug_) debug_sample(ci, cj, ck, rho);
          *acc += rho;
          *nvxl += 1;
          notes.samples += 1;
          if (debug99_)
            std::printf("index %d density %f nvxl %d\n", g, *acc, *nvxl);
          return;
        }
      }
      // The search is one sample: copies outside are expected when the map
      // holds one unit only.
      notes.samples += 1;
      notes.outside += 1;
      notes.add(kNoCopy);
      return;
    }
    // The copy of the atom that holds the ray: back through the operator
    // that placed it. The placement moves an atom only by an operator in
    // use; a copy placed unmoved (without an operator, or by one switched
    // off or marked for inversion) is sampled unmoved.
    double qx = x, qy = y, qz = z;
    if (debug99_) std::printf("Original XYZ: %f %f %f matrix %d\n", x, y, z,
                              skew_n_ - 1 + symm);
    if (symm >= 1 && symm <= ncs_n_ && op_kind_[symm - 1] == 1)
      inverse(symm - 1).apply(&qx, &qy, &qz);
    if (debug99_) std::printf("rot back XYZ: %f %f %f\n", qx, qy, qz);
    map_move(&qx, &qy, &qz);
    if (debug99_) std::printf("rot map XYZ: %f %f %f\n", qx, qy, qz);
    add_sample(qx, qy, qz, acc, nvxl, notes);
    if (debug99_)
      std::printf("index %d density %f nvxl %d\n", g, *acc, *nvxl);
  }

  const Sampler& sampler() const { return sampler_; }

 private:
  // The main work: every operator's copy of one point. Everything the loop
  // reads lives in locals, so that neither the accumulators nor a warning
  // line force it to be fetched again per operator.
  void average_all(double x, double y, double z, double ux, double uy,
                   double uz, double ahead, double* acc, int* nvxl,
                   RayNotes& notes) {
    const double ra = ahead;
    const bool pf = ra == ra;
    const double ax = ra * ux, ay = ra * uy, az = ra * uz;
    if (ncs_n_ > 0) prepare_map_move();
    const Sampler s = sampler_;
    const Move plot = plot_slot_ >= 0 ? plot_move_ : Move();
    const Move mapm = map_slot_ >= 0 ? map_move_ : Move();
    const int* kind = op_kind_.data();
    const Move* fwd = fwd_.data();
    const bool warn = warn_;
    const int n_ops = ncs_n_;
    double a = *acc;
    int n = *nvxl;
    int64_t out = 0;
    for (int i = 0; i < n_ops; ++i) {
      double qx = x, qy = y, qz = z;
      if (kind[i] == 1)
        fwd[i].apply(&qx, &qy, &qz);
      else if (kind[i] == 2)
        inverse(i).apply(&qx, &qy, &qz);
      plot.apply(&qx, &qy, &qz);
      mapm.apply(&qx, &qy, &qz);
      if (pf) {
        double px = ax, py = ay, pz = az;
        if (kind[i] == 1)
          fwd[i].apply(&px, &py, &pz);
        else if (kind[i] == 2)
          inverse(i).apply(&px, &py, &pz);
        plot.apply(&px, &py, &pz);
        mapm.apply(&px, &py, &pz);
        s.prefetch(px, py, pz);
      }
      double fx, fy, fz;
      int64_t ci, cj, ck;
      if (s.cell(qx, qy, qz, &fx, &fy, &fz, &ci, &cj, &ck)) {
        a += s.blend(fx, fy, fz, ci, cj, ck);
        ++n;
      } else {
        ++out;
        if (warn) notes.add(kOutside);
      }
    }
    *acc = a;
    *nvxl = n;
    notes.samples += n_ops;
    notes.outside += out;
  }

  void prepare_map_move() {
    if (plot_slot_ >= 0 && !plot_ready_)
      slot_move(plot_slot_, &plot_ready_, &plot_move_);
    if (map_slot_ >= 0 && !map_ready_)
      slot_move(map_slot_, &map_ready_, &map_move_);
  }

  const Move& inverse(int i) {
    if (!inv_ready_[i]) {
      inv_[i] = inverse_move(matrices_, skew_n_ + i, matrix_max_);
      inv_ready_[i] = 1;
    }
    return inv_[i];
  }

  inline void op_move(int i, double* qx, double* qy, double* qz, double x,
                      double y, double z) {
    if (debug99_) std::printf("Original XYZ: %f %f %f matrix %d\n", x, y, z,
                              skew_n_ + i);
    if (op_kind_[i] == 1)
      fwd_[i].apply(qx, qy, qz);
    else if (op_kind_[i] == 2)
      inverse(i).apply(qx, qy, qz);
    if (debug99_) std::printf("rot back XYZ: %f %f %f\n", *qx, *qy, *qz);
  }

  // A slot applied as a map matrix: use 2 inverted, use 1 forward, other
  // values no move.
  void slot_move(int k, bool* ready, Move* mv) {
    *ready = true;
    const int use = matrices_[k].use;
    if (use == 2)
      *mv = inverse_move(matrices_, k, matrix_max_);
    else if (use == 1)
      *mv = forward_move(matrices_[k]);
    else
      mv->active = false;
  }

  inline void map_move(double* x, double* y, double* z) {
    if (plot_slot_ >= 0) {
      if (!plot_ready_) slot_move(plot_slot_, &plot_ready_, &plot_move_);
      plot_move_.apply(x, y, z);
    }
    if (map_slot_ >= 0) {
      if (!map_ready_) slot_move(map_slot_, &map_ready_, &map_move_);
      map_move_.apply(x, y, z);
    }
  }

  void debug_sample(int64_t i, int64_t j, int64_t k, double rho) const {
    std::printf("Col: %d Rol: %d Sec: %d\n", static_cast<int>(i),
                static_cast<int>(j), static_cast<int>(k));
    std::printf("Rho %f\n", rho);
  }

  inline void add_sample(double x, double y, double z, double* acc,
                         int* nvxl, RayNotes& notes) {
    double fx, fy, fz;
    int64_t i, j, k;
    notes.samples += 1;
    if (sampler_.cell(x, y, z, &fx, &fy, &fz, &i, &j, &k)) {
      const double rho = sampler_.blend(fx, fy, fz, i, j, k);
      if (debug_) debug_sample(i, j, k, rho);
      *acc += rho;
      *nvxl += 1;
    } else {
      notes.outside += 1;
      if (warn_) notes.add(kOutside);
    }
  }

  Sampler sampler_;
  transform_matrix* matrices_;
  int matrix_max_;
  int skew_n_;
  int ncs_n_;
  int average_;
  bool debug_, debug99_, warn_;
  std::vector<int> op_kind_;
  std::vector<Move> fwd_;
  std::vector<Move> inv_;
  std::vector<char> inv_ready_;
  int plot_slot_, map_slot_;
  bool plot_ready_, map_ready_;
  Move plot_move_, map_move_;
};

// Angle between the grid direction and the nearest 3-fold axis of the list
// (-1.0 when the list holds none).
double nearest_three_fold(double theta, double phi, const axis_def* axes,
                          const plot_params& params, int* nearest) {
  double delta = -1.0;
  *nearest = -1;
  for (int i = 0; i < params.ncs_axis_n; ++i) {
    if (axes[i].fold != 3) continue;
    const double d =
        angle_btween(params.polar, axes[i].theta, axes[i].phi, theta, phi);
    if (verbose >= 99) std::printf("id %d closest %f\n", i, d);
    if (*nearest < 0 || d < delta) {
      delta = d;
      *nearest = i;
    }
  }
  return delta;
}

inline double ico_radius(double R, double delta) {
  const double pi = std::acos(-1.0);
  return R * 5.23606797749979 / 6.589112828370655 / std::cos(delta * pi / 180);
}

// An icosahedral radius is usable when it is finite and keeps the sign of
// the radius it came from (a face plane at or beyond 90 degrees has none).
inline bool ico_usable(double R, double r) {
  if (!std::isfinite(r)) return false;
  if (R > 0) return r > 0;
  if (R < 0) return r < 0;
  return true;
}

// A ray's radial walk (r = rb, then r + step by repeated addition while
// r < re) is bounded, so that no range or step makes a run endless.
constexpr int64_t kMaxRadialSteps = 1000000;

// True when the walk from rb to re takes more than kMaxRadialSteps samples.
// Most ranges are decided from the quotient; near the bound, or when the
// step is so small against the radii that rounding changes the count, the
// additions are counted exactly as the walk makes them.
bool walk_too_long(double rb, double re, double step) {
  if (!(rb < re)) return false;
  // A step that is zero or negative never reaches the end.
  if (step <= 0.0) return true;
  const double limit = static_cast<double>(kMaxRadialSteps);
  const double q = (re - rb) / step;
  // One addition moves r by at most twice the step.
  if (q > 2.0 * limit + 2.0) return true;
  // A step this large against the radii moves r by the step to within
  // 2^-12 of it.
  const double m = std::max(std::fabs(rb), std::fabs(re));
  if (step >= std::ldexp(m, -40) && q < 0.99 * limit) return false;
  double r = rb;
  int64_t n = 0;
  do {
    if (++n > kMaxRadialSteps) return true;
    r = r + step;
  } while (r < re);
  return false;
}

// What every ray of one projection shares.
struct RayPlan {
  int polar;
  int Rmod;
  bool icos;
  bool debug;
  double begR, endR, fixR, step;
  const axis_def* axes;
  const plot_params* params;
};

// The value of grid point g (before the statistics), its warnings to notes.
double project_ray(Projector& proj, const grid_point& pt, int g,
                   const RayPlan& plan, RayNotes& notes) {
  double ux, uy, uz;
  polar2cart(plan.polar, pt.theta, pt.phi, &ux, &uy, &uz);
  int nvxl = 0;
  double acc = 0.0;
  const int atom = pt.atom_index, symm = pt.symm;
  const double none = std::nan("");

  if (plan.Rmod == 0 || plan.Rmod == 1) {
    double rb = plan.begR, re = plan.endR;
    bool usable = true;
    if (plan.icos) {
      if (plan.debug) {
        rb = get_icoR(pt.theta, pt.phi, plan.begR, plan.axes, *plan.params);
        re = get_icoR(pt.theta, pt.phi, plan.endR, plan.axes, *plan.params);
        std::printf("theta: %f Phi %f\n", pt.theta, pt.phi);
        std::printf("begR: %f endR: %f new BegR: %f endR: %f\n", plan.begR,
                    plan.endR, rb, re);
      } else {
        // One scan serves both radii: the scan is deterministic.
        int nearest;
        const double delta = nearest_three_fold(pt.theta, pt.phi, plan.axes,
                                                *plan.params, &nearest);
        rb = ico_radius(plan.begR, delta);
        re = ico_radius(plan.endR, delta);
      }
      usable = ico_usable(plan.begR, rb) && ico_usable(plan.endR, re);
      if (!usable) {
        notes.add(kNoIcoRadius);
      } else if (walk_too_long(rb, re, plan.step)) {
        notes.add(kIcoTooLong);
        usable = false;
      }
    }
    if (usable && rb < re) {
      const double step = plan.step;
      double r = rb;
      do {
        const double next = r + step;
        // Cells are fetched four radii ahead of their samples (an address
        // only: the radii themselves stay repeated additions).
        const double ahead = next < re ? r + 4.0 * step : none;
        proj.sum_at(ux, uy, uz, r, ahead, g, atom, symm, &acc, &nvxl, notes);
        r = next;
      } while (r < re);
    }
  } else if (plan.Rmod == 2) {
    double r = plan.fixR;
    bool usable = true;
    if (plan.icos) {
      r = get_icoR(pt.theta, pt.phi, plan.fixR, plan.axes, *plan.params);
      usable = ico_usable(plan.fixR, r);
      if (!usable) notes.add(kNoIcoRadius);
    }
    if (usable)
      proj.sum_at(ux, uy, uz, r, none, g, atom, symm, &acc, &nvxl, notes);
  } else if (atom != -1) {
    if (plan.debug)
      std::printf("index %d Phi %f Theta %f UnitXYZ %f %f %f R %f nvxl %d\n",
                  g, pt.phi, pt.theta, ux, uy, uz, pt.radius, nvxl);
    proj.sum_at(ux, uy, uz, pt.radius, none, g, atom, symm, &acc, &nvxl,
                notes);
  }

  if (plan.Rmod == 0 || plan.Rmod == 1 || plan.Rmod == 2 || atom != -1) {
    if (nvxl == 0)
      acc = 0.0;
    else if (plan.Rmod == 1)
      acc = acc / nvxl;
  }
  if (plan.debug)
    std::printf("index %d Phi Theta Density %f %f %f\n", g, pt.phi, pt.theta,
                acc);
  return acc;
}

// Rays per parallel round: their warnings wait in memory until the round
// is printed.
constexpr int kRaysPerRound = 8192;

// Fills the value of every ray, on every thread the run may use, and adds
// the rays' samples to *counts. Returns false, having done nothing, when
// the projection must run on one thread.
bool project_in_parallel(Projector& proj, grid_point* grid, int n,
                         const RayPlan& plan, PassLog& log,
                         radial_pass_counts* counts) {
  const int threads = omp_get_max_threads();
  if (plan.debug || threads < 2 || n < 2 || !proj.prepare_all()) return false;
  std::vector<std::vector<Note>> notes;
  int64_t samples = 0, outside = 0;
  for (int first = 0; first < n; first += kRaysPerRound) {
    const int count = std::min(kRaysPerRound, n - first);
    notes.assign(static_cast<size_t>(count), std::vector<Note>());
#pragma omp parallel num_threads(threads)
    {
      Projector own = proj;
#pragma omp for schedule(dynamic, 16) reduction(+ : samples, outside)
      for (int k = 0; k < count; ++k) {
        const int g = first + k;
        RayNotes rec(g, grid[g], &notes[k]);
        grid[g].value = project_ray(own, grid[g], g, plan, rec);
        samples += rec.samples;
        outside += rec.outside;
      }
    }
    for (int k = 0; k < count; ++k)
      log.print(notes[k], first + k, grid[first + k]);
  }
  counts->samples += samples;
  counts->outside += outside;
  return true;
}

// The counts of the last pass.
radial_pass_counts g_last_pass;

}  // namespace

radial_pass_counts last_radial_pass() { return g_last_pass; }

void refuse_long_radial_walk(const map_settings& ms) {
  if (!((ms.Rmod == 0 || ms.Rmod == 1) &&
        walk_too_long(ms.begR, ms.endR, ms.delta_R)))
    return;
  std::printf("Radial range %g to %g at step %g takes too many steps!!! "
              "Aborting!!!\n",
              ms.begR, ms.endR, ms.delta_R);
  error_exit(3);
}

void outside_map_warning(const char* map_name, const map_settings& ms,
                         const radial_pass_counts& c) {
  if (c.samples <= 0 || c.outside <= c.samples - c.outside) return;
  const char* name = map_name != nullptr ? map_name : "";
  const map_header& h = ms.header;
  std::printf(" Warning!!!%lld of %lld samples (%.1f%%) of map %s fall "
              "outside the map!!!\n",
              static_cast<long long>(c.outside),
              static_cast<long long>(c.samples),
              100.0 * static_cast<double>(c.outside) /
                  static_cast<double>(c.samples),
              name);
  // What was sampled, by radial mode.
  const char* beyond = ms.Rmod == 0 || ms.Rmod == 1
                           ? "the radial range runs beyond the box"
                       : ms.Rmod == 2 ? "the fixed radius lies beyond the box"
                                      : "the roadmap's radii lie beyond the box";
  if (ms.map_matrix_index >= 0)
    std::printf(" The map block of the matrix file moves the rays' centre "
                "into the map: either it does not carry the particle centre "
                "there or %s.\n",
                beyond);
  else
    std::printf(" The rays leave from the point (0, 0, 0) of the map's "
                "coordinates (the map's start is %d %d %d): either the "
                "particle centre is not there (a map whose start is 0 needs "
                "the map block in the matrix file, as the README shows) or "
                "%s.\n",
                h.start[0], h.start[1], h.start[2], beyond);
  if (h.fmt == 'M' && mrc_origin_words_set(name) == 1)
    std::printf(" Warning!!!The ORIGIN words of map %s are not zero; they are "
                "not read: only the start (NXSTART, NYSTART, NZSTART) places "
                "the map.\n",
                name);
}

double get_icoR(double theta, double phi, double R, const axis_def* axes,
                const plot_params& params) {
  int nearest;
  const double delta = nearest_three_fold(theta, phi, axes, params, &nearest);
  if (verbose >= 99) {
    if (nearest >= 0)
      std::printf("closes three fold: %f %f\n", axes[nearest].theta,
                  axes[nearest].phi);
    else
      std::printf("closes three fold: none\n");
  }
  return ico_radius(R, delta);
}

int rho_interp(double x, double y, double z, const double* map_density,
               double* out, const map_settings& ms) {
  const Sampler s(map_density, ms);
  double fx, fy, fz;
  int64_t i, j, k;
  if (!s.cell(x, y, z, &fx, &fy, &fz, &i, &j, &k)) {
    *out = 0.0;
    return 0;
  }
  *out = s.blend(fx, fy, fz, i, j, k);
  return 1;
}

void get_rho(double x, double y, double z, grid_point* grid, int g, int* nvxl,
             const double* map_density, const map_settings& ms) {
  double rho;
  if (rho_interp(x, y, z, map_density, &rho, ms)) {
    grid[g].value += rho;
    *nvxl += 1;
  } else if (verbose >= 1) {
    print_note(kOutside, g, grid[g]);
  }
}

void get_sumof_density(double ux, double uy, double uz, double r,
                       const double* map_density, grid_point* grid,
                       transform_matrix* matrices, int g, int* nvxl,
                       const map_settings& ms, const plot_params& params) {
  Projector p(map_density, matrices, ms, params);
  RayNotes notes(g, grid[g]);
  p.sum_at(ux, uy, uz, r, std::nan(""), g, grid[g].atom_index, grid[g].symm,
           &grid[g].value, nvxl, notes);
}

void radial_map(double* map_density, grid_point* grid, data_limits* limits,
                transform_matrix* matrices, axis_def* axes,
                const map_settings& ms, const plot_params& params) {
  RayPlan plan;
  plan.polar = params.polar;
  plan.Rmod = ms.Rmod;
  plan.icos = ms.icos_radius == 1;
  plan.debug = verbose >= 99;
  plan.begR = ms.begR;
  plan.endR = ms.endR;
  plan.fixR = ms.fixR;
  plan.step = ms.delta_R;
  plan.axes = axes;
  plan.params = &params;

  // The walk of a ray on a sphere is the same for every ray: refuse it
  // before any ray is walked.
  refuse_long_radial_walk(ms);

  g_last_pass = radial_pass_counts();
  radial_pass_counts counts;
  PassLog log;
  Projector proj(map_density, matrices, ms, params);
  const int n_phi = params.n_phi, n_theta = params.n_theta;
  const int n = n_phi > 0 && n_theta > 0 ? n_phi * n_theta : 0;
  if (!project_in_parallel(proj, grid, n, plan, log, &counts)) {
    for (int g = 0; g < n; ++g) {
      RayNotes notes(g, grid[g], &log);
      grid[g].value = project_ray(proj, grid[g], g, plan, notes);
      counts.samples += notes.samples;
      counts.outside += notes.outside;
    }
  }
  log.finish();
  g_last_pass = counts;

  // The statistics in ray order, as one thread computes them.
  double sum = 0.0, sumsq = 0.0;
  for (int g = 0; g < n; ++g) {
    const double v = grid[g].value;
    if (v < limits->density_min) limits->density_min = v;
    if (v > limits->density_max) limits->density_max = v;
    sum += v;
    sumsq += v * v;
  }
  const double N = static_cast<double>(n_phi) * n_theta;
  limits->density_absmax = std::fabs(limits->density_min) >
                                   std::fabs(limits->density_max)
                               ? std::fabs(limits->density_min)
                               : std::fabs(limits->density_max);
  limits->density_avg = sum / N;
  double var = sumsq / N - limits->density_avg * limits->density_avg;
  if (var < 0.0) var = 0.0;
  limits->density_rmsd = std::sqrt(var);
}
