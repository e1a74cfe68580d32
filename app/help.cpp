// The manual, printed whole or by section on standard output.
//
//   7       the banner
//   1       banner, synopsis
//   2 .. 6  banner, synopsis, one part of the option descriptions
//   0       banner, synopsis, notices, every part, example, usages, output
//   8 ..    banner, synopsis, example, usages, output
#include <cfloat>
#include <cstdio>

#include "vorna.h"

namespace {

// fputs adds no newline, so every string passed here carries its own.
void put(const char* text) { std::fputs(text, stdout); }

// Each banner line starts with one nine-character row of the figure and a space, so the text after
// it lines up in one column. A rule of asterisks comes first, and the synopsis follows the last
// description line directly.
void banner(const char* version, const char* last_modified) {
  // An icosahedral capsid beside the title and the description.
  static const char* const figure[12] = {
      R"(   ___   )",
      R"(  /\ /\  )",
      R"( /__V__\ )",
      R"(|\  |  /|)",
      R"(| \ | / |)",
      R"(|  \|/  |)",
      R"(|---*---|)",
      R"(|  /|\  |)",
      R"(| / | \ |)",
      R"(|/__|__\|)",
      R"( \  ^  / )",
      R"(  \/_\/  )",
  };
  put("*******************************************************************************\n");
  // Rows 0 to 2 carry the title and the version and date strings, which are printed as the caller
  // gives them.
  std::printf("%s VORNA : Vornascope\n", figure[0]);
  std::printf("%s Version %s\n", figure[1], version);
  std::printf("%s Last Modified %s\n", figure[2], last_modified);
  // Nine lines for figure rows 3 to 11: k + 3 reaches 11 at k = 8, the last row, so the two arrays
  // must change length together.
  static const char* const description[9] = {
      "DESCRIPTION:    The program reads in spherical virus electron",
      "                -density maps and project the densities along",
      "                defined radial vectors onto a sterographic sphere.",
      "                The projected density can be represented as contour",
      "                lines or as gradient of colors.",
      "                   The program can also read atomic coordinates from ",
      "                a PDB and project chosen residues as roadmap onto the",
      "                same sterographic sphere. The residues can be labeled",
      "                and colored in various way.",
  };
  for (int k = 0; k < 9; ++k) std::printf("%s %s\n", figure[k + 3], description[k]);
}

// Every section except 7 prints this right after the banner.
void synopsis() { put("SYNOPSIS  : vorna [options] [in.[xplor|ccp4|mrc|pif]] out.ps\n"); }

// Printed only for section 0. It ends with the OPTIONS DESCRIPTIONS heading, so a single part
// asked for with sections 2 to 6 appears without that heading.
void notices() {
  put("Notice(A): Input map can be omitted so that it will only generate the sperical\n");
  put("           Roadmap. But -O option must be set\n");
  put("Notice(B): All angles use degree as unit, all distance, radius, coordinates use\n");
  put("           A (Angstrom) as unit\n");
  put("OPTIONS DESCRIPTIONS:\n");
}

// Plot-region options, shown alone for section 2; the angle defaults here are literal text.
void part1() {
  put("1. Opitions define the plot region:\n");
  put("       -S polar\n");
  put("             The polar angle convention, default 1\n");
  put("             polar=1: theta turns from the X axis, phi from the Y axis toward Z\n");
  put("             polar=2: theta from the Y axis, phi from the X axis away from Z\n");
  put("       -Pbeg[in] begPhi\n");
  put("             Plot start with begPhi, default 0.0\n");
  put("       -Pend endPhi\n");
  put("             Plot end with endPhi, default 180.0\n");
  put("       -Tbeg[in] begTheta\n");
  put("             Plot start with begTheta, default 0.0\n");
  put("       -Tend endTheta\n");
  put("             Plot end with endTheta, default 180.0\n");
  put("       -D delta_angle\n");
  put("             The angle step of the polar grid, default 1.0 degree\n");
  // The coordinate limits are shown as minus and plus FLT_MAX in %E form, which with IEEE single
  // precision prints as 3.402823E+38.
  const double lo = -static_cast<double>(FLT_MAX);
  const double hi = static_cast<double>(FLT_MAX);
  const char axes[3] = {'X', 'Y', 'Z'};
  // One block of four lines for each of X, Y and Z, so any change to the wording applies to all
  // three axes.
  for (char a : axes) {
    std::printf("       -%cbeg[in] beg%c\n", a, a);
    std::printf("             Plot start with beg%c in Angstrom, default %E\n", a, lo);
    std::printf("       -%cend end%c\n", a, a);
    std::printf("             Plot start with end%c in Angstrom, default %E\n", a, hi);
  }
}

// Map options, shown alone for section 3.
void part2() {
  put("2. Options for the maps\n");
  put("       -O\n");
  put("             Turn off the map contours and plot the roadmap only; the input\n");
  put("             map file name is then omitted\n");
  put("       -E add_map_n\n");
  put("             Number of additional maps to contour on the same plot,\n");
  put("             mimimum is 1,maximum is 9\n");
  put("       -eX mapfilename\n");
  put("             File name of additional map X, X from 0 to add_map_n-1\n");
  // Notice(C) sits between -eX and -A so the X suffix is explained before the options that take
  // it.
  put("       Notice(C): X numbers the additional maps for -A, -I, -R and -C (-A0,\n");
  put("             -I1, -R0beg, -C2); the input map takes no number\n");
  put("       -A[X] average\n");
  put("             1: average the density over all NCS operators\n");
  put("             2: carry the values of one asymmetric unit to the others\n");
  put("       -I[X]\n");
  put("             Radii follow an icosahedral surface; needs -m\n");
  put("       -R[X]fix fixR\n");
  put("             The fixed radius of -Rmod 2\n");
  put("       -R[X]beg[in] begR\n");
  put("             The first radius of the radial sum or mean, default 0.0\n");
  put("       -R[X]end endR\n");
  put("             The last radius, default the largest diagonal radius of the map\n");
  put("       -R[X]step delta_R\n");
  put("             The radial step, default the voxel size\n");
  put("       -R[X]mod[e] Rmod\n");
  put("             0: the sum of the densities along each radius\n");
  put("             1: the mean of the densities along each radius (default)\n");
  put("             2: the density at the fixed radius fixR\n");
  put("             3: the density at the radius of the PDB atoms (roadmap)\n");
  put("       Notice(D): the sum of -Rmod 0 grows with the radial range, so its\n");
  put("             dynamic range differs from the map's\n");
  put("       -C[X] contour_start contour_end contour_step line_type color\n");
  put("             Contour levels from contour_start to contour_end by contour_step,\n");
  put("             up to 7 sets per map\n");
  put("             line_type =1,2,3,4,5,6: filled line with width 0.1,0.3,0.5,0.8,1.0,1.5\n");
  put("                       =7,8,9,10,11: dash line 1 with width 0.1,0.3,0.5,0.8,1.0\n");
  put("                       =12,13,14,15,16: dash line 2 with width 0.1,0.3,0.5,0.8,1.0\n");
  put("             color =0:  Blue;    =1:  Red;     =2:  Gray;\n");
  put("                   =3:  Orange;  =4:  Yellow;  =5:  Tan;\n");
  put("                   =6:  Silver;  =7:  Green;   =8:  White;\n");
  put("                   =9:  Pink;    =10: Cyan;    =11: Purple;\n");
  put("                   =12: Lime;    =13: Mauve;   =14: Ochre;\n");
  put("                   =15: Iceblue; =16: Black.\n");
  put("       -t tick_label_size tick_label_color\n");
  put("             The size and color of the tick labels, default 6 and 16\n");
  put("       -Q\n");
  put("             Write one further plot per NCS matrix (out.ps_001, ...)\n");
}

// PDB options, shown alone for section 4.
void part3() {
  put("3. Options for the PDB(Roadmap)\n");
  put("       -p PDB_filename\n");
  put("             The PDB file of the roadmap\n");
  put("       -q Against_PDB_filename\n");
  put("             Another PDB file to measure distances against (-c 6 to 11)\n");
  put("       -a maximum_atom_number\n");
  // The default atom count is passed to printf through %d rather than written into the string.
  std::printf("             Define the maximum_atom_number,default is %d\n", 500000);
  put("       -B border_width border_color\n");
  put("             The width and color of the residue borders; the width defaults\n");
  put("             to a value from delta_angle, the color to 16; a width of zero\n");
  put("             or less turns the borders off\n");
  put("       -b add_atom_move\n");
  put("             Angstrom added to every atom radius; may be negative, but the\n");
  put("             radius never falls below the atomic radius\n");
  put("       -l label_size label_color\n");
  put("             Label the residues; label_size 0 chooses the size automatically\n");
  put("       -rmin[imum] r_min\n");
  put("             Atoms closer to the origin than r_min are not read\n");
  put("       -rmax[imum] r_max\n");
  put("             Atoms farther from the origin than r_max are not read\n");
  put("       -rfix r_fix\n");
  put("             The reference radius of -rmod 3\n");
  put("       -rmod[e] r_mod\n");
  put("             1: the outer surface (default); 2: the inner surface;\n");
  put("             3: the atom closest to r_fix\n");
  put("       -xmin[imum] x_min  -xmax[imum] x_max\n");
  put("       -ymin[imum] y_min  -ymax[imum] y_max\n");
  put("       -zmin[imum] z_min  -zmax[imum] z_max\n");
  put("             Atoms outside these coordinates are not read\n");
}

// Options shared by maps and PDB, shown alone for section 5.
void part4() {
  put("4. Options for both map and PDB above:\n");
  put("       -c color_method\n");
  put("             1: color the residues by type\n");
  put("             2: color by radius, red (low) to blue (high)\n");
  put("             3: color by radius, blue (low) to red (high)\n");
  put("             4: color by density, red-white-blue about d_mid\n");
  put("             5: color by density, blue-white-red about d_mid\n");
  put("             6, 7: color by the surface distance to another PDB (-q)\n");
  put("             8, 9: color by the surface-to-atom distance to another PDB (-q)\n");
  put("             10, 11: color by the atom distance to another PDB (-q)\n");
  put("             A value that is not a number names a PDB file whose chosen\n");
  put("             residues are colored with its X Y Z as R G B\n");
  put("       Notice(E): the name of a color PDB file must not start with a digit\n");
  put("       Notice(F): only the input map colors the residues\n");
  put("       Notice(G): methods 6 to 11 color only the values between d_min and\n");
  put("             d_max\n");
  put("       Notice(H): distances are measured within one asymmetric unit only\n");
  put("       -G color_mid_point\n");
  put("             The middle point of the color gradient, default 0.5\n");
  put("       -g color_min\n");
  put("             The floor of every color channel, default 0.0\n");
  put("             option -G and -g are related to how to make a RGB gradient\n");
  put("       -dmax(imum) d_max\n");
  put("             The high end of the color range, default the largest value found\n");
  put("             during the plot, or the larger absolute density\n");
  put("       -dmid(dle) d_mid\n");
  put("             The white point of the red-white-blue colors, default 0.0\n");
  put("       -dmin(imum) d_min\n");
  put("             The low end of the color range, default the smallest value found\n");
  put("             during the plot, or minus the larger absolute density\n");
  put("       -s plot_axis\n");
  put("             0: no symmetry axes (default); 1: the axes; 2: the axes and the\n");
  put("             asymmetric unit borders\n");
  put("       -sc axis_color\n");
  put("             The color of the axis symbols, default 16\n");
  put("       -ss symbol_size\n");
  put("             The size of the axis symbols, 1 to 12, default 6\n");
  put("       -sb asu_border_color\n");
  put("             The color of the asymmetric unit borders, default 16\n");
  put("       -sl asu_border_linetype\n");
  put("             The line type of the asymmetric unit borders, default 5\n");
  put("       -sg grid_linetype\n");
  put("             The line type of the grid lines, default 13; 0 turns them off\n");
  put("       -sh grid_linecolor\n");
  put("             The color of the grid lines, default 16\n");
  put("       -m matrix_file\n");
  put("             The matrix file in the ncs.def format, see the example below\n");
  put("       Notice(I): the NCS matrices and the map matrices come from the one\n");
  put("             matrix file\n");
  put("       -M matrix_max\n");
  // The default matrix count is printed through %d, like the atom count in part3.
  std::printf("             Define the maximum matrix number, default is %d\n", 100);
}

// Extra axes, lines, labels, verbosity and help, shown alone for section 6.
void part5() {
  put("5. Additional options:\n");
  put("       -N axis_number theta phi fold size color ...\n");
  put("             Draw axis_number additional symmetry axes, each given by its\n");
  put("             theta, phi, fold (2 to 6), symbol size and color; the axes must\n");
  put("             lie inside the plot range\n");
  put("       -L line_number theta_start phi_start theta_end phi_end color type ...\n");
  put("             Draw line_number additional lines, each a great circle from\n");
  put("             (theta_start, phi_start) to (theta_end, phi_end)\n");
  put("       -F label_number theta phi size color text ...\n");
  put("             Write label_number text labels starting at (theta, phi); a text\n");
  put("             holds no blank unless it is quoted\n");
  put("       -v verbose_level\n");
  put("             0: work quietly; 1: minimum printout; \n");
  put("             2: extensive printout; 99: debugging printouts\n");
  put("       -h\n");
  put("             Print this manual\n");
}

// Printed for section 0 and for sections 8 and up. Each setting follows a {===>} marker with a {*
// *} comment above it, and each matrix is three parenthesised rows with a semicolon after the
// third. The blocks run: skew matrix and vector, two NCS operators, the map matrix and vector, and
// the matrix and vector of additional map 0.
void example() {
  put("\nExample of ncs.def:\n");
  put("{* Skew matrix: relates the NCS operators to the standard orientation *}\n");
  put("{+ choice: true false +}\n");
  put(" {===>} skew_use=true;\n");
  put("\n");
  put("{* skew rotation matrix *}\n");
  put(" {===>} skew_matrix=(  1.000000000000  0.000000000000  0.000000000000 )\n");
  put("                    (  0.000000000000  1.000000000000  0.000000000000 )\n");
  put("                    (  0.000000000000  0.000000000000  1.000000000000 );\n");
  put("\n");
  put("{* skew translation vector *}\n");
  put(" {===>} skew_vector=(0 0 0);\n");
  put("\n");
  put("{* NCS operator 1 *}\n");
  put("{+ choice: true false +}\n");
  put(" {===>} ncs_op_1=true;\n");
  put("\n");
  put("{* real-space rotation matrix *}\n");
  put(" {===>} ncs_matrix_1=(  1.000000000  0.000000000  0.000000000 )\n");
  put("                     (  0.000000000  1.000000000  0.000000000 )\n");
  put("                     (  0.000000000  0.000000000  1.000000000 );\n");
  put("\n");
  put("{* real-space translation vector *}\n");
  put(" {===>} ncs_vector_1=(0 0 0);\n");
  put("\n");
  put("{* NCS operator 2 *}\n");
  put("{+ choice: true false +}\n");
  put(" {===>} ncs_op_2=true;\n");
  put("\n");
  put("{* real-space rotation matrix *}\n");
  put(" {===>} ncs_matrix_2=(  0.809016994375 -0.309016994375  0.500000000000 )\n");
  put("                     (  0.309016994375 -0.500000000000 -0.809016994375 )\n");
  put("                     (  0.500000000000  0.809016994375 -0.309016994375 );\n");
  put("\n");
  put("{* Map matrix *}\n");
  put("{+ choice: true false invert +}\n");
  put("{* The map matrix rotates the standard orientation onto the map as read in. *}\n");
  put("{* A matrix that rotates the map onto the standard orientation is marked *}\n");
  put("{* as inverted with map_use=invert. *}\n");
  put(" {===>} map_use=true;\n");
  put("\n");
  put("{* map rotation matrix *}\n");
  put(" {===>} map_matrix=(  1.000000000000  0.000000000000  0.000000000000 )\n");
  put("                   (  0.000000000000  1.000000000000  0.000000000000 )\n");
  put("                   (  0.000000000000  0.000000000000  1.000000000000 );\n");
  put("\n");
  put("{* map translation vector *}\n");
  put(" {===>} map_vector=(  5.1794 5.7246 4.9068 );\n");
  put("\n");
  put("{* Matrix of additional map 0 *}\n");
  put("{+ choice: true false +}\n");
  put(" {===>} map0_use=true;\n");
  put("\n");
  put("{* map 0 rotation matrix *}\n");
  put(" {===>} map0_matrix=(  1.000000000000  0.000000000000  0.000000000000 )\n");
  put("                    (  0.000000000000  1.000000000000  0.000000000000 )\n");
  put("                    (  0.000000000000  0.000000000000  1.000000000000 );\n");
  put("\n");
  put("{* map 0 translation vector *}\n");
  put(" {===>} map0_vector=(0 0 0);\n");
  put("\n");
}

// Eight commands. Each line that continues ends in a printed backslash, so a command can be pasted
// into a shell as one line.
void usages() {
  put("\nNormal usages of the program:\n");
  put("    1. A roadmap of one asymmetric unit colored by radius:\n");
  put("       vorna -O -p virus.pdb -m ncs.def -c 3 -s 2 \\\n");
  put("             -Tbeg 50 -Tend 90 -Pbeg 0 -Pend 40 roadmap.ps\n");
  put("    2. A roadmap colored by receptor atom to roadmap surface distance:\n");
  put("       vorna -O -p virus.pdb -q receptor.pdb -m ncs.def \\\n");
  put("             -c 8 -dmin 0 -dmax 10 contact.ps\n");
  put("    3. A roadmap, residues of a color file colored, a difference map contoured:\n");
  put("       vorna -p virus.pdb -c colors.pdb -m ncs.def \\\n");
  put("             -C 0.5 5.0 0.5 3 1 \\\n");
  put("             difference.xplor diff.ps\n");
  put("    4. The front half sphere, contours within a radial shell, an additional map:\n");
  put("       vorna -Tbeg 0 -Tend 90 -Pbeg 0 -Pend 360 -m ncs.def \\\n");
  put("             -Rbeg 120 -Rend 140 -C 1.0 5.0 1.0 3 0 \\\n");
  put("             -E 1 -e0 second.ccp4 -R0beg 120 -R0end 140 \\\n");
  put("             -C0 1.0 5.0 1.0 8 1 \\\n");
  put("             virus.ccp4 front.ps\n");
  put("    5. An icosahedrally averaged map on one asymmetric unit:\n");
  put("       vorna -m ncs.def -A 1 -Rbeg 100 -Rend 150 \\\n");
  put("             -C 1.0 4.0 0.5 3 0 -s 2 \\\n");
  put("             -Tbeg 50 -Tend 90 -Pbeg 0 -Pend 40 virus.mrc average.ps\n");
  put("    6. A roadmap colored by a surface potential map with a receptor contour:\n");
  put("       vorna -p virus.pdb -m ncs.def -A 2 -c 4 -Rmod 3 \\\n");
  put("             -E 1 -e0 receptor.xplor -C0 0.5 3.0 0.5 5 16 \\\n");
  put("             potential.xplor potential.ps\n");
  put("    7. An icosahedral shell:\n");
  put("       vorna -m ncs.def -I -Rbeg 140 -Rend 150 \\\n");
  put("             -C 1.0 3.0 0.5 3 0 virus.xplor shell.ps\n");
  put("    8. Additional axes, lines and labels:\n");
  put("       vorna -O -p virus.pdb -m ncs.def -c 1 \\\n");
  put("             -N 1 31.7 0 5 6 1 \\\n");
  put("             -L 1 31.7 0 69.1 0 0 5 \\\n");
  put("             -F 1 50 10 12 16 site_A roadmap.ps\n");
}

// Printed last, for section 0 and for sections 8 and up.
void output_note() {
  put("\nOutput file: The output file is in Postscript(ps) format which can be converted\n");
  put("             to other image formats by any graphics program that reads\n");
  put("             Postscript, such as ghostscript or ImageMagick.\n");
}

}  // namespace

// The banner is always printed and, for section 7, nothing else. Otherwise the synopsis follows:
// section 1 stops there, 2 to 6 add one part each (2 gives part1, 6 gives part5), and 0 adds the
// notices, all five parts and the closing blocks. Section 9 prints banner, synopsis, example,
// usages and output note.
void help(const char* version, const char* last_modified, int section) {
  banner(version, last_modified);
  // Section 7 is checked before the synopsis because it is the only section that leaves the
  // synopsis out.
  if (section == 7) return;
  synopsis();
  switch (section) {
    case 1:
      return;
    case 2:
      part1();
      return;
    case 3:
      part2();
      return;
    case 4:
      part3();
      return;
    case 5:
      part4();
      return;
    case 6:
      part5();
      return;
    case 0:
      notices();
      part1();
      part2();
      part3();
      part4();
      part5();
      break;
    default:
      // Cases 0 to 7 are handled above, so only a negative section reaches this return, after
      // banner and synopsis.
      if (section < 8) return;
      break;
  }
  // Reached only from case 0 and from sections 8 and above.
  example();
  usages();
  output_note();
}
