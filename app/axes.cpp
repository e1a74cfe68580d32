// Symmetry axes derived from the NCS operators: every operator whose turn is
// a multiple of 360/n (n = 2 .. 6) gives both ends of an n-fold axis; the
// list holds each end once, 6-folds first, then by theta and phi.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vorna.h"

namespace {

constexpr double kSame = 1e-10;  // angles closer than this are one axis end

[[noreturn]] void too_many_axes() {
  printf("Axis number exceed %d!!!\nAborting!!!\n", AXIS_LIST_MAX);
  printf("error code %d\n", AXIS_LIST_MAX);
  end_step();
  exit(AXIS_LIST_MAX);
}

bool same_end(const axis_def& a, int fold, double theta, double phi) {
  return a.fold == fold && std::fabs(a.theta - theta) < kSame &&
         std::fabs(a.phi - phi) < kSame;
}

// Adds an axis end unless the list holds it already; the limit is tested
// before anything is written, so the list never grows past its capacity.
int add_axis(axis_def* axes, int count, int fold, double theta, double phi,
             double fold_angle) {
  for (int i = 0; i < count; ++i)
    if (same_end(axes[i], fold, theta, phi)) return count;
  if (count >= AXIS_LIST_MAX) too_many_axes();
  axes[count].fold = fold;
  axes[count].theta = theta;
  axes[count].phi = phi;
  axes[count].fold_angle = fold_angle;
  return count + 1;
}

// True when the entry at a belongs after the entry at b.
bool belongs_after(const axis_def& a, const axis_def& b) {
  if (a.fold != b.fold) {
    if (a.fold_angle > b.fold_angle) {
      if (verbose >= 99) printf("swap because of kapa\n");
      return true;
    }
    return false;
  }
  if (a.theta - b.theta > kSame) {
    if (verbose >= 99) printf("swap because of theta\n");
    return true;
  }
  if (std::fabs(a.theta - b.theta) < kSame && a.phi - b.phi > kSame) {
    if (verbose >= 99) printf("swap because phi\n");
    return true;
  }
  return false;
}

}  // namespace

int isfold(double kapa) {
  if (verbose >= 99) printf("angle %f\n", kapa);
  // A near-identity turn (or no angle at all) marks no axis.
  if (std::isnan(kapa) || std::fabs(kapa) < 1e-5) return 0;
  const double tiny = 1e-5;
  for (int n = 2; n <= 6; ++n) {
    const double a = 360.0 / n;
    const double m = std::trunc(kapa / a);
    const double d0 = std::fabs(kapa - m * a);
    const double d1 = std::fabs(kapa - (m + 1) * a);
    if (verbose >= 99)
      printf("fold %d fold_angle %f i %d difference %e tiny %e\n", n, a,
             std::fabs(m) < 2e9 ? static_cast<int>(m) : 0, d0, tiny);
    if (d0 < tiny || d1 < tiny) return n;
  }
  return 0;
}

int is_axis_exist(axis_def* axes, int n) {
  if (n < 1) return 1;
  // Entry n lies past the list's capacity from here on: stop before it is
  // read.
  if (n >= AXIS_LIST_MAX) too_many_axes();
  for (int i = 0; i < n; ++i)
    if (same_end(axes[i], axes[n].fold, axes[n].theta, axes[n].phi)) return n;
  return n + 1;
}

void swapindex(int* list, int i) {
  const int t = list[i];
  list[i] = list[i + 1];
  list[i + 1] = t;
}

int matrices2axes(transform_matrix* matrices, axis_def* axes,
                  const plot_params& params) {
  int count = 0;
  if (verbose >= 99) printf("mat_n %d\n", params.ncs_n);
  for (int i = 0; i < params.ncs_n; ++i) {
    const transform_matrix& m = matrices[params.skew_n + i];
    if (verbose >= 99)
      printf("i %d %15.12f %15.12f %15.12f\n", i, m.theta, m.phi, m.kapa);
    const int fold = isfold(m.kapa);
    if (verbose >= 99) printf("fold %d\n", fold);
    if (fold == 0) continue;
    const double fold_angle = 360.0 / fold;
    if (verbose >= 99)
      printf("axis_n %d fold %d angle %f %f %f\n", count, fold, m.theta, m.phi,
             fold_angle);
    count = add_axis(axes, count, fold, m.theta, m.phi, fold_angle);
    if (verbose >= 99) printf("axis_n %d\n", count);
    double phi = m.phi + 180.0;
    while (phi >= 360.0) {
      const double next = phi - 360.0;
      if (next == phi) break;  // +inf or too large for a turn to register
      phi = next;
    }
    const double theta = 180.0 - m.theta;
    if (verbose >= 99)
      printf("%d fold %d angle %f %f %f\n", count, fold, theta, phi,
             fold_angle);
    count = add_axis(axes, count, fold, theta, phi, fold_angle);
    if (verbose >= 99) printf("axis_n %d\n", count);
  }

  // Passes over adjacent pairs until one makes no exchange. The tolerance
  // makes the order intransitive for near ties, so the passes are bounded:
  // a consistent order is done long before the bound.
  std::vector<int> list(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) list[i] = i;
  const long long max_passes = static_cast<long long>(count) * count + 1;
  for (long long pass = 0; pass < max_passes; ++pass) {
    if (verbose >= 99) printf("New cycle\n");
    bool swapped = false;
    for (int j = 0; j + 1 < count; ++j) {
      const axis_def& a = axes[list[j]];
      const axis_def& b = axes[list[j + 1]];
      if (verbose >= 99)
        printf("%d %15.11f %15.11f %15.11f\n%d %15.11f %15.11f %15.11f\n",
               list[j], a.fold_angle, a.theta, a.phi, list[j + 1],
               b.fold_angle, b.theta, b.phi);
      if (belongs_after(a, b)) {
        swapindex(list.data(), j);
        swapped = true;
      }
    }
    if (!swapped) break;
  }

  const std::vector<axis_def> unsorted(axes, axes + count);
  for (int i = 0; i < count; ++i) {
    const axis_def& src = unsorted[static_cast<size_t>(list[i])];
    axes[i].fold = src.fold;
    axes[i].theta = src.theta;
    axes[i].phi = src.phi;
    axes[i].fold_angle = src.fold_angle;
    if (verbose >= 99)
      printf("%d %f %f %f\n", axes[i].fold, axes[i].theta, axes[i].phi,
             axes[i].fold_angle);
  }
  return count;
}
