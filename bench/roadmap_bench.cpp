// Roadmap placement and against distances on a capsid-sized model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../tests/support/icosahedral.h"
#include "vorna.h"

namespace {

// next keeps the top 53 bits of the state and divides by 2^53, so its values lie in [0, 1). The
// same seed always repeats the same sequence.
struct Lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Atoms on a shell of radius 120 to 150 Angstrom. With asu set they cover a
// patch about one asymmetric unit wide, else the whole sphere.
std::vector<atom_record> shell(int n, bool asu, uint64_t seed) {
  Lcg rng{seed};
  const double pi = acos(-1.0);
  std::vector<atom_record> atoms(static_cast<size_t>(n));
  for (atom_record& a : atoms) {
    double r = 120 + 30 * rng.next();
    // On the whole sphere, theta = acos(2u - 1) in degrees spreads points evenly by area. For one
    // asymmetric unit, theta stays in 20 to 45 and phi in 10 to 40.
    double t = asu ? 20 + 25 * rng.next() : acos(2 * rng.next() - 1) * 180 / pi;
    double f = asu ? 10 + 30 * rng.next() : 360 * rng.next();
    // The unit-radius result is scaled by r, which lies in 120 to 150.
    polar2cart(1, t, f, &a.x, &a.y, &a.z);
    a.x *= r;
    a.y *= r;
    a.z *= r;
    a.radius = 1.7 + 0.5 * rng.next();
    // min_dist starts unset for the distance benchmark.
    a.min_dist = UNSET_MAX;
  }
  return atoms;
}

struct Setup {
  plot_params p = default_params();
  std::vector<grid_point> grid;
  std::vector<transform_matrix> matrices;

  Setup(double delta, bool ncs) {
    // phi stops one step short of 360. With begPhi 0 and delta 0.5, (359.5 / 0.5) + 1.5 gives 720
    // columns.
    p.endPhi = 360.0 - delta;
    p.delta_angle = delta;
    p.n_phi = static_cast<int>((p.endPhi - p.begPhi) / delta + 1.5);
    p.n_theta = static_cast<int>((p.endTheta - p.begTheta) / delta + 1.5);
    grid.resize(static_cast<size_t>(p.n_phi) * p.n_theta);
    // Without ncs, matrices stays empty and no operator fields are set.
    if (!ncs) return;
    std::vector<vt::ico::Mat> ops = vt::ico::rotations();
    // Slots beyond the rotations stay value-initialised. The rotation count must not exceed
    // matrix_max.
    matrices.resize(static_cast<size_t>(p.matrix_max));
    for (size_t k = 0; k < ops.size(); ++k) {
      matrices[k].use = 1;
      for (int e = 0; e < 9; ++e) matrices[k].rotation[e] = ops[k][e];
    }
    p.use_matrix = 1;
    p.skew_n = 0;
    p.ncs_n = static_cast<int>(ops.size());
  }

  // Each point's angles are rewritten and atom_index, symm, radius and value are cleared, so each
  // placement starts on an empty grid.
  void reset() {
    for (int i = 0; i < p.n_phi; ++i)
      for (int j = 0; j < p.n_theta; ++j) {
        grid_point& g = grid[static_cast<size_t>(i) * p.n_theta + j];
        g.theta = p.begTheta + j * p.delta_angle;
        g.phi = p.begPhi + i * p.delta_angle;
        g.atom_index = -1;
        g.symm = 0;
        g.radius = 0.0;
        g.value = 0.0;
      }
  }

  // Grid and limits as before a placement, outside the timed part.
  void restart(benchmark::State& state, data_limits* limits) {
    state.PauseTiming();
    reset();
    *limits = data_limits{};
    init_limits(limits);
    state.ResumeTiming();
  }
};

// 60 icosahedral copies of one asymmetric unit: 500 000 placed atoms.
void BM_CapsidRoadmap(benchmark::State& state) {
  verbose = 0;
  // The arguments 10 and 5 give grid steps of 1.0 and 0.5 degrees.
  const double delta = state.range(0) / 10.0;
  Setup s(delta, true);
  // The unit has 500000 / 60 + 1 = 8334 atoms, so 60 copies make 500 040.
  std::vector<atom_record> asu = shell(500000 / 60 + 1, true, 7);
  s.p.pdb_atom_n = static_cast<int>(asu.size());
  int placed = 0;
  data_limits limits{};
  for (auto _ : state) {
    s.restart(state, &limits);
    placed = peligraph(s.grid.data(), asu.data(), s.matrices.data(), &limits, s.p);
    benchmark::DoNotOptimize(placed);
  }
  // The counter shows the count from the last iteration.
  state.counters["placements"] = placed;
}
BENCHMARK(BM_CapsidRoadmap)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond);

// The same 500 000 atoms given as one model without operators.
void BM_WholeCapsidRoadmap(benchmark::State& state) {
  verbose = 0;
  Setup s(1.0, false);
  // The same count of atoms covers the whole sphere and is passed with no matrices.
  std::vector<atom_record> atoms = shell(500000, false, 11);
  s.p.pdb_atom_n = static_cast<int>(atoms.size());
  data_limits limits{};
  for (auto _ : state) {
    s.restart(state, &limits);
    benchmark::DoNotOptimize(
        peligraph(s.grid.data(), atoms.data(), nullptr, &limits, s.p));
  }
}
BENCHMARK(BM_WholeCapsidRoadmap)->Unit(benchmark::kMillisecond);

// Nearest against atom for every model atom (colour methods 10 and 11).
void BM_AtomDistances(benchmark::State& state) {
  verbose = 0;
  const int n = static_cast<int>(state.range(0));
  std::vector<atom_record> model = shell(n, false, 3);
  // The different seeds make the model and the against set distinct shells.
  std::vector<atom_record> against = shell(n, false, 5);
  for (auto _ : state) {
    state.PauseTiming();
    // Every min_dist is reset with timing paused, so each call starts as the first did.
    for (atom_record& a : model) a.min_dist = UNSET_MAX;
    state.ResumeTiming();
    cal_agst_atom_dist(model.data(), n, against.data(), n);
    benchmark::DoNotOptimize(model[0].min_dist);
  }
}
BENCHMARK(BM_AtomDistances)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
