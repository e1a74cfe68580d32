// The program's PDB readers: the input read as a model (with a small atom
// limit, so that the limit is reached too) and as a residue-colour file,
// then the colour lookup of every model atom in those records.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app_checks.h"
#include "harness.h"
#include "vorna.h"

namespace {

// Both record arrays below are sized by this limit, and the same number is handed to read_pdb as
// params.atom_max and to read_color_resid as its array length, so the counts they return can be
// checked against it.
constexpr int kAtomMax = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::Scratch& file = vfuzz::input_file(".txt", data, size);
  vfuzz::Capture out;
  // The input's length picks the message level: a 10-byte input runs at 1, an 11-byte input at 99.
  verbose = size % 2 == 0 ? 1 : 99;

  plot_params params = default_params();
  params.atom_max = kAtomMax;
  // Cycles params.polar through 0, 1 and 2 by input length, e.g. a 7-byte input gives 1.
  params.polar = static_cast<int>(size % 3);
  std::vector<atom_record> atoms(kAtomMax), colours(kAtomMax);
  data_limits limits;
  init_limits(&limits);
  int n_atoms = 0, n_colours = 0, status = 0;

  // The model and colour readers each get a stream of their own, so the colour reader starts at
  // byte 0 whatever position read_pdb left its stream at.
  vfuzz::File model(fopen(file.name(), "r"));
  if (!model) vfuzz::finding("cannot open the scratch file");
  if (!vfuzz::guarded([&] { return read_pdb(model.get(), atoms.data(), &limits, params); },
                      &n_atoms, &status)) {
    vfuzz::check_program_exit(status, out.text());
    return 0;
  }
  // finding() aborts, so the lookups below only run when n_atoms fits atoms and may be used as a
  // loop bound.
  if (n_atoms < 0 || n_atoms > kAtomMax) vfuzz::finding("read_pdb returned a count beyond its array", out.text());

  vfuzz::File colour(fopen(file.name(), "r"));
  if (!colour) vfuzz::finding("cannot open the scratch file");
  if (!vfuzz::guarded(
          [&] { return read_color_resid(colour.get(), colours.data(), kAtomMax); },
          &n_colours, &status)) {
    vfuzz::check_program_exit(status, out.text());
    return 0;
  }
  if (n_colours < 0 || n_colours > kAtomMax) vfuzz::finding("read_color_resid returned a count beyond its array", out.text());

  // Each model atom is looked up against only the n_colours records the colour reader filled; an
  // exit in any lookup ends the whole run.
  for (int i = 0; i < n_atoms; ++i) {
    // Receives get_res_color's result, which guarded stores through an int pointer; the other
    // lookup results are discarded.
    int dummy = 0;
    const bool returned = vfuzz::guarded(
        [&] {
          double r = 0, g = 0, b = 0;
          match_color_resid(atoms.data(), i, colours.data(), n_colours, &r, &g, &b);
          get_atom_radius(params.add_atom_move, atoms.data(), i);
          get_single_letter(atoms[i].res_name);
          return get_res_color(atoms[i].res_name);
        },
        &dummy, &status);
    if (!returned) {
      vfuzz::check_program_exit(status, out.text());
      return 0;
    }
  }
  return 0;
}
