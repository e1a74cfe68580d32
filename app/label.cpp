// Label placement: grows one residue patch over the polar grid, decides
// whether the patch is big enough on the page for its name and number, and
// picks the spot deepest inside it, nearest its middle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vorna.h"

namespace {

// The region list holds (cell, count) pairs; it can take at most
// MAX_CONNECT - 1 cells.
constexpr int REGION_ENTRIES = 10000;
constexpr int MAX_CONNECT = 9999;

// Membership of a cell in the current region list is kept in a per-grid
// array of generation marks (and the cell's list position beside it), so
// a test costs one look-up instead of a scan of the list. The arrays grow
// with the largest grid seen and are never cleared: a new generation mark
// makes every old entry stale.
struct Membership {
  std::vector<int> region = std::vector<int>(2 * REGION_ENTRIES, -1);
  std::vector<int> mark;
  std::vector<int> slot;
  int gen = 0;

  void reset(int n_cells) {
    if (static_cast<int>(mark.size()) < n_cells) {
      mark.assign(static_cast<size_t>(n_cells), 0);
      slot.assign(static_cast<size_t>(n_cells), -1);
    }
    if (gen == 0x7fffffff) {
      std::fill(mark.begin(), mark.end(), 0);
      gen = 0;
    }
    ++gen;
  }
  bool has(int cell) const { return mark[static_cast<size_t>(cell)] == gen; }
  int pos(int cell) const {
    return has(cell) ? slot[static_cast<size_t>(cell)] : -1;
  }
};

Membership& membership() {
  static Membership m;
  return m;
}

int cell_of(const int* list, int e) { return list[2 * e]; }
int& count_of(int* list, int e) { return list[2 * e + 1]; }

// Widens [xmin, xmax] x [ymin, ymax] by the page box of cell k.
void single_space_spread(const grid_point* grid, int polar, int k, int n_theta,
                   int n_cells, double h, const ps_params& ps, double* xmin,
                   double* xmax, double* ymin, double* ymax) {
  const double theta = grid[k].theta;
  const double phi = grid[k].phi;
  const int col = k % n_theta;
  const double t_lo = col == 0 ? theta : theta - h;
  const double t_hi = col == n_theta - 1 ? theta : theta + h;
  const double p_lo = k < n_theta ? phi : phi - h;
  const double p_hi = k >= n_cells - n_theta ? phi : phi + h;
  const double corner[4][2] = {
      {t_lo, p_lo}, {t_hi, p_lo}, {t_hi, p_hi}, {t_lo, p_hi}};
  for (const auto& c : corner) {
    double x, y;
    polar2ps(polar, c[0], c[1], ps, &x, &y);
    *xmin = std::min(*xmin, x);
    *xmax = std::max(*xmax, x);
    *ymin = std::min(*ymin, y);
    *ymax = std::max(*ymax, y);
  }
}

void print_list(const int* list, int n, const grid_point* grid) {
  for (int e = 0; e < n; ++e)
    std::printf("%d %d atom %d\n", cell_of(list, e), list[2 * e + 1],
                grid[cell_of(list, e)].atom_index);
}

// Keeps, in order, the entries whose count equals the largest count, and
// re-marks membership for the kept cells only.
int keep_largest(int* list, int n, Membership& m) {
  int best = list[1];
  for (int e = 1; e < n; ++e) best = std::max(best, list[2 * e + 1]);
  m.reset(0);
  int kept = 0;
  for (int e = 0; e < n; ++e) {
    if (list[2 * e + 1] != best) continue;
    const int c = list[2 * e];
    list[2 * kept] = c;
    list[2 * kept + 1] = best;
    m.mark[static_cast<size_t>(c)] = m.gen;
    m.slot[static_cast<size_t>(c)] = kept;
    ++kept;
  }
  for (int e = kept; e < n; ++e) list[2 * e] = list[2 * e + 1] = -1;
  return kept;
}

}  // namespace

int same_residue(const grid_point* grid, const atom_record* atoms, int k1,
                 int k2) {
  const int a1 = grid[k1].atom_index;
  const int a2 = grid[k2].atom_index;
  if (a1 < 0 && a2 < 0) return 1;
  if (a1 < 0 || a2 < 0) return 0;
  return std::strncmp(atoms[a1].chain_id, atoms[a2].chain_id,
                      sizeof atoms[a1].chain_id) == 0 &&
         atoms[a1].res_seq == atoms[a2].res_seq &&
         grid[k1].symm == grid[k2].symm;
}

void add_index(int* list, int index, int* n, int* listed, int mark) {
  if (listed[index] == mark) return;
  // The limit is checked before the entry is written, so the list is never
  // filled past what it can hold.
  if (*n + 1 >= MAX_CONNECT) {
    std::printf(
        "The angular step is too small that lead to the labeling "
        "difficulties\n");
    std::printf("Ask Ferup to recompile the program using bigger MAX_CONNECT\n");
    std::printf("Aborting!!!!\n");
    error_exit(101);
  }
  list[2 * *n] = index;
  listed[index] = mark;
  ++*n;
}

int found_label_position(grid_point* grid, const atom_record* atoms, int polar,
                         int row, int col, double* x, const plot_params& params,
                         const ps_params& ps, double* y) {
  const int n_theta = params.n_theta;
  const int n_phi = params.n_phi;
  const int n_cells = n_phi * n_theta;
  const double h = params.delta_angle / 2.0;
  const double s = params.label_size;
  const int k0 = row * n_theta + col;
  const bool debug = verbose >= 99;

  Membership& m = membership();
  m.reset(n_cells);
  // Only entries below the running count are ever read, so the scratch list
  // is not refilled between patches.
  int* list = m.region.data();

  // 1. Grow the patch; each cell's count becomes its connectivity.
  int n = 0;
  add_index(list, k0, &n, m.mark.data(), m.gen);
  for (int e = 0; e < n; ++e) {
    const int c = cell_of(list, e);
    count_of(list, e) = 0;
    const int c_col = c % n_theta;
    struct Step {
      bool ok;
      int nb;
      const char* word;
    } steps[4] = {{c - n_theta >= 0, c - n_theta, "Upper"},
                  {c + n_theta < n_cells, c + n_theta, "Below"},
                  {c_col != 0, c - 1, "Left"},
                  {c_col != n_theta - 1, c + 1, "Right"}};
    for (const Step& st : steps) {
      if (!st.ok || !same_residue(grid, atoms, k0, st.nb)) continue;
      add_index(list, st.nb, &n, m.mark.data(), m.gen);
      ++count_of(list, e);
      if (debug) {
        const atom_record& a = atoms[grid[k0].atom_index];
        std::printf(
            " %s: Phi Theta connectivities %f %f %d %d res_name %s res_num "
            "%d\n",
            st.word, grid[st.nb].phi, grid[st.nb].theta, st.nb,
            count_of(list, e), a.res_name, a.res_seq);
      }
    }
    if (debug)
      std::printf(" Phi Theta covered blocks %f %f %d %d\n", grid[c].phi,
                  grid[c].theta, e, n);
  }
  for (int e = 0; e < n; ++e)
    m.slot[static_cast<size_t>(cell_of(list, e))] = e;

  const atom_record& atom = atoms[grid[k0].atom_index];
  if (debug) {
    int maxc = 0;
    for (int e = 0; e < n; ++e) maxc = std::max(maxc, list[2 * e + 1]);
    std::printf(
        " theta, phi, X, Y: %f, %f res_name %s res_num %d max_connection %d "
        "numTheta %d numPhi %d\n",
        grid[k0].theta, grid[k0].phi, atom.res_name, atom.res_seq, maxc,
        n_theta, n_phi);
    print_list(list, n, grid);
  }

  // 2. Box of the whole patch; every cell but the first is emptied, so the
  // patch is offered once only.
  double xmin = UNSET_MAX, xmax = UNSET_MIN, ymin = UNSET_MAX,
         ymax = UNSET_MIN;
  for (int e = 0; e < n; ++e) {
    const int c = cell_of(list, e);
    single_space_spread(grid, polar, c, n_theta, n_cells, h, ps, &xmin, &xmax, &ymin,
                  &ymax);
    if (c != k0) grid[c].atom_index = -1;
  }
  double xrange = xmax - xmin;
  double yrange = ymax - ymin;
  const double need_x1 = (0.4 * s - 0.2) * 0.09375;
  const double need_y1 = (0.2 * s + 0.4) * 0.09375;
  if (debug)
    std::printf(
        " theta, phi, X, Y: %f, %f res_name %s res_num %d xrange: %f yrange "
        "%f label_x %f label_y %f\n",
        grid[k0].theta, grid[k0].phi, atom.res_name, atom.res_seq, xrange,
        yrange, need_x1, need_y1);

  // 3. First size test.
  if (need_x1 > xrange || need_y1 > yrange) return 0;

  // 4. Cells on the rim of the plot region do not carry a label when the
  // patch reaches inside.
  auto on_rim = [&](int c) {
    const int r = c / n_theta, j = c % n_theta;
    return r == 0 || r == n_phi - 1 || j == 0 || j == n_theta - 1;
  };
  bool interior = false;
  for (int e = 0; e < n && !interior; ++e) interior = !on_rim(cell_of(list, e));
  if (interior) {
    for (int e = 0; e < n; ++e) {
      const int c = cell_of(list, e);
      if (!on_rim(c)) continue;
      count_of(list, e) = -1;
      const int r = c / n_theta, j = c % n_theta;
      const int inward[4] = {r == 0 ? c + n_theta : -1,
                             r == n_phi - 1 ? c - n_theta : -1,
                             j == 0 ? c + 1 : -1,
                             j == n_theta - 1 ? c - 1 : -1};
      for (int nb : inward) {
        if (nb < 0) continue;
        const int p = m.pos(nb);
        if (p >= 0) --count_of(list, p);
      }
    }
  }
  if (debug) {
    std::printf("after edge remove\n");
    print_list(list, n, grid);
  }

  // 5. Best-connected cells.
  n = keep_largest(list, n, m);
  if (debug) {
    std::printf("after small remove connect_num %d\n", n);
    print_list(list, n, grid);
  }

  // 6. Second box and size test.
  xmin = UNSET_MAX, xmax = UNSET_MIN, ymin = UNSET_MAX, ymax = UNSET_MIN;
  for (int e = 0; e < n; ++e)
    single_space_spread(grid, polar, cell_of(list, e), n_theta, n_cells, h, ps,
                  &xmin, &xmax, &ymin, &ymax);
  xrange = xmax - xmin;
  yrange = ymax - ymin;
  const double need_x2 = (0.4 * s - 0.2) * 0.08125;
  const double need_y2 = (0.2 * s + 0.4) * 0.08125;
  if (debug)
    std::printf(
        " 2 theta, phi, X, Y: %f, %f res_name %s res_num %d max_connection "
        "%d xrange: %f yrange %f label_x %f label_y %f\n",
        grid[k0].theta, grid[k0].phi, atom.res_name, atom.res_seq,
        list[1], xrange, yrange, need_x2, need_y2);
  if (need_x2 > xrange || need_y2 > yrange) return 0;
  const double box_x = (xmin + xmax) / 2.0;
  const double box_y = (ymin + ymax) / 2.0;

  auto centre_of = [&](int c, double* cx, double* cy) {
    polar2ps(polar, grid[c].theta, grid[c].phi, ps, cx, cy);
  };
  // 7. A single cell carries the label at its centre.
  if (n == 1) {
    centre_of(cell_of(list, 0), x, y);
    if (debug) std::printf(" final X Y %f %f\n", *x, *y);
    return 1;
  }

  // 8. Depth of each cell: the shortest straight run of listed cells in the
  // four grid directions.
  for (int e = 0; e < n; ++e) {
    const int c = cell_of(list, e);
    const int r0 = c / n_theta;
    int up = 0, down = 0, left = 0, right = 0;
    for (int k = c - n_theta; k >= 0 && m.has(k); k -= n_theta) {
      ++up;
      if (debug)
        std::printf("To the left i %d index_center %d index %d conect %d\n",
                    e, c, k, up);
    }
    for (int k = c + n_theta; k < n_cells && m.has(k); k += n_theta) {
      ++down;
      if (debug)
        std::printf("To the right i %d index_center %d index %d conect %d\n",
                    e, c, k, down);
    }
    for (int k = c - 1; k >= 0 && k / n_theta == r0 && m.has(k); --k) {
      ++left;
      if (debug)
        std::printf("To the up i %d index_center %d index %d conect %d\n", e,
                    c, k, left);
    }
    for (int k = c + 1; k < n_cells && k / n_theta == r0 && m.has(k); ++k) {
      ++right;
      if (debug)
        std::printf("To the botton i %d index_center %d index %d conect %d\n",
                    e, c, k, right);
    }
    count_of(list, e) = std::min({10000, up, down, left, right});
  }
  if (debug) {
    std::printf("after search distance %d\n", n);
    for (int e = 0; e < n; ++e)
      std::printf("%d %d\n", cell_of(list, e), list[2 * e + 1]);
  }

  // 9. Deepest cells.
  n = keep_largest(list, n, m);
  if (debug) {
    std::printf("after num_same remove %d\n", n);
    for (int e = 0; e < n; ++e)
      std::printf("%d %d\n", cell_of(list, e), list[2 * e + 1]);
  }
  if (n == 1) {
    centre_of(cell_of(list, 0), x, y);
    if (debug) std::printf(" final X Y %f %f\n", *x, *y);
    return 1;
  }

  // 10. Connected groups among the deepest cells, numbered in list order.
  int groups = 1;
  count_of(list, 0) = 0;
  for (int e = 1; e < n; ++e) {
    const int c = cell_of(list, e);
    const int j = c % n_theta;
    const int probes[3] = {c + n_theta < n_cells ? c + n_theta : -1,
                           j != 0 ? c - 1 : -1,
                           j != n_theta - 1 ? c + 1 : -1};
    int group = -1;
    for (int nb : probes) {
      if (nb < 0) continue;
      const int p = m.pos(nb);
      if (p >= 0 && p < e) group = count_of(list, p);
    }
    if (group < 0) group = groups++;
    count_of(list, e) = group;
  }
  if (debug) {
    std::printf("num_same %d connect_index max %d\n", n, groups - 1);
    std::printf("after num_same check connect %d\n", n);
    for (int e = 0; e < n; ++e)
      std::printf("%d %d\n", cell_of(list, e), list[2 * e + 1]);
  }

  // 11. Among the largest groups, the one whose mean lies nearest the box
  // centre; on a tie the lower group number stays.
  std::vector<int> size(static_cast<size_t>(groups), 0);
  for (int e = 0; e < n; ++e) ++size[static_cast<size_t>(count_of(list, e))];
  int largest = 0, with_largest = 0;
  for (int g = 0; g < groups; ++g) {
    const int sz = size[static_cast<size_t>(g)];
    if (debug) std::printf("Sum %d Previous Max %d\n", sz, largest);
    if (sz > largest) {
      largest = sz;
      with_largest = 1;
    } else if (sz == largest) {
      ++with_largest;
    }
    if (debug)
      std::printf("Sum %d Current Max %d numwith same max %d \n", sz, largest,
                  with_largest);
  }
  if (debug)
    std::printf("max group %d num with same max %d\n", largest, with_largest);
  double best = 0.0;
  bool have = false;
  for (int g = 0; g < groups; ++g) {
    if (size[static_cast<size_t>(g)] != largest) continue;
    if (debug) std::printf("find the same max with num_same %d\n", g);
    double sx = 0.0, sy = 0.0;
    for (int e = 0; e < n; ++e) {
      if (count_of(list, e) != g) continue;
      const int c = cell_of(list, e);
      double cx, cy;
      centre_of(c, &cx, &cy);
      if (debug)
        std::printf(" index %d Theta Phi %f %f X Y %f %f\n", c, grid[c].theta,
                    grid[c].phi, cx, cy);
      sx += cx;
      sy += cy;
    }
    const double mx = sx / largest;
    const double my = sy / largest;
    const double d = std::sqrt((mx - box_x) * (mx - box_x) +
                               (my - box_y) * (my - box_y));
    if (!have || d < best) {
      have = true;
      best = d;
      *x = mx;
      *y = my;
    }
  }
  if (debug) std::printf(" final X Y %f %f\n", *x, *y);
  return 1;
}
