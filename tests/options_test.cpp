// The command line (get_inputs) and the manual (help).
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"
#include "vorna.h"

namespace {

// Checks the command-line parser get_inputs and the manual printer help. parse turns a list of
// strings into an argv with the program name and a trailing null, starts from default_params with
// verbose set to 1, and captures standard output. It returns the status, the printed text and the
// settings. option_cases pairs each argument list with the expected status, the exact output and
// an optional check of the settings, and TableOfCases runs them all and then restores verbose. The
// Manual tests capture help for one section number and compare ordered pieces. Section 7 gives the
// banner alone, 1 adds the synopsis, 2 to 6 add one option part, 0 prints everything and 8 skips
// the options.
struct Parsed {
  int result = -1;
  std::string out;
  plot_params params{};
};

// Runs get_inputs on "vorna <args>" with fresh defaults and the output
// captured. The argument strings live in args, which must outlive the check
// (file names and label texts point into them).
Parsed parse(std::vector<std::string>& args) {
  // argv[0] is the program name and the vector ends in a null pointer like a real argv; argc below
  // excludes that null.
  std::vector<char*> argv{const_cast<char*>("vorna")};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  p.params = default_params();
  // verbose is global and several cases change it, so each parse starts from 1.
  verbose = 1;
  testing::internal::CaptureStdout();
  p.result = get_inputs(static_cast<int>(argv.size()) - 1, argv.data(), &p.params);
  // Buffered output is flushed before the capture ends so that nothing printed by get_inputs is
  // lost.
  std::fflush(stdout);
  p.out = testing::internal::GetCapturedStdout();
  return p;
}

// The common tail printed after every refusal of an additional map number that is missing or too
// large.
std::string map_number_refusal(const std::string& first) {
  return first + "Please use -E to increase the additional map number\nAborting!!!\n";
}

// result is get_inputs' return value. It varies by option group: 2 for -P, -T, -S, -D, -X, -Y, -Z
// and -t, 3 for most map options, 4 for -p, -q and -r, 5 for colouring, axes and -M, and 6 for -N,
// -L, -F and -v. check, when set, runs even on failure and sees whatever settings were made before
// it.
struct OptionCase {
  std::vector<std::string> args;
  int result;
  std::string out;  // the exact output of the parser
  std::function<void(const plot_params&)> check;
};

const std::vector<OptionCase>& option_cases() {
  // Built once, on first call. Keywords match by prefix: "-Pbegin" and "-Tendxyz" are accepted,
  // while "-Pbx" is refused. A begin above its end is refused only after all arguments are read,
  // whereas equal bounds pass. Values must be wholly numeric, so "3.0", "1e0" and "+.25" pass but
  // "abc", "nan", "inf", zero and negatives fail for -D.
  static const std::vector<OptionCase> cases = {
      // Plot region, keyword prefixes and the region test after the walk.
      {{"-Pbegin", "30"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.begPhi, 30.0); }},
      {{"-Pbx", "30"}, 2, "-P option error\n", nullptr},
      {{"-Pbeg"}, 2, "-P option error\n", nullptr},
      {{"-Tendxyz", "90"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.endTheta, 90.0); }},
      {{"-Pbeg", "100", "-Pend", "50"}, 2, "-P option error\n", nullptr},
      {{"-Tbeg", "100", "-Tend", "50"}, 2, "-T option error\n", nullptr},
      {{"-Pbeg", "50", "-Pend", "50"}, 0, "", nullptr},
      {{"-S", "3"}, 2, "-S option error\n", nullptr},
      {{"-S", "2"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.polar, 2); }},
      {{"-D", "abc"}, 2, "-D option error\n", nullptr},
      // A value must be wholly a number of its kind.
      {{"-D", "3"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.delta_angle, 3.0); }},
      {{"-D", "3.0"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.delta_angle, 3.0); }},
      {{"-D", "1e0"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.delta_angle, 1.0); }},
      {{"-D", "+.25"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.delta_angle, 0.25); }},
      {{"-v", "0"}, 0, "", [](const plot_params&) { EXPECT_EQ(verbose, 0); }},
      {{"-v", "-3"}, 0, "", [](const plot_params&) { EXPECT_EQ(verbose, -3); }},
      {{"-a", "+7"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.atom_max, 7); }},
      {{"-E", "3", "-R2beg", "5", "-C1", "1", "5", "1", "3", "0", "-A2", "1", "-e0", "m"}, 0, "",
       [](const plot_params& p) {
         // -E 3 makes additional maps 0 to 2. -R2beg sets map 2's begR, -C1 gives map 1 a contour
         // level, -A2 sets map 2's averaging and -e0 names map 0's file.
         EXPECT_EQ(p.add_map_settings[2].begR, 5.0);
         EXPECT_EQ(p.add_map_settings[1].contour_on, 1);
         EXPECT_EQ(p.add_map_settings[2].average, 1);
       }},
      {{"-Dx", "0.5"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.delta_angle, 0.5); }},
      {{"-D", "0"}, 2, "-D option error\n", nullptr},
      {{"-D", "-1"}, 2, "-D option error\n", nullptr},
      {{"-D", "nan"}, 2, "-D option error\n", nullptr},
      {{"-D", "inf"}, 2, "-D option error\n", nullptr},
      {{"-D"}, 2, "-D option error\n", nullptr},
      {{"-Xbeg"}, 2, "-Xbeg option error\n", nullptr},
      {{"-Yend"}, 2, "-Yend option error\n", nullptr},
      {{"-Zq", "1"}, 2, "-Z option error\n", nullptr},
      {{"-Zend", "5", "-Xbegin", "-3"}, 0, "",
       [](const plot_params& p) {
         // The value "-3" starts with "-" yet is taken as -Xbegin's value, and the untouched endX
         // keeps UNSET_MAX.
         EXPECT_EQ(p.endZ, 5.0);
         EXPECT_EQ(p.begX, -3.0);
         EXPECT_EQ(p.endX, UNSET_MAX);
       }},
      {{"-t", "41", "1"}, 2, "-t option error, tick_label_size out of range\n", nullptr},
      {{"-t", "6", "17"}, 2, "-t option error, tick_label_color out of range\n", nullptr},
      {{"-t", "6"}, 2, "-t option error\n", nullptr},
      // Maps, map numbers and contour switches.
      {{"-E", "1", "-R0beg", "140"}, 0, "",
       [](const plot_params& p) {
         // An additional map made by -E starts with begR set and everything else at its defaults:
         // endR UNSET_MAX, delta_R UNSET_MIN, no map matrix, Rmod 1 and an empty header. Setting
         // begR does not turn on its contours, unlike -Rbeg on the input map. Naming map 0 before
         // -E, as the next case does, is refused with code 3.
         EXPECT_EQ(p.add_map_n, 1);
         EXPECT_EQ(p.add_map_settings[0].begR, 140.0);
         EXPECT_EQ(p.add_map_settings[0].contour_on, 0);
         EXPECT_EQ(p.add_map_settings[0].endR, UNSET_MAX);
         EXPECT_EQ(p.add_map_settings[0].delta_R, UNSET_MIN);
         EXPECT_EQ(p.add_map_settings[0].map_matrix_index, -1);
         EXPECT_EQ(p.add_map_settings[0].Rmod, 1);
         EXPECT_EQ(blank_contour(p.add_map_settings[0], 6), 1);
         EXPECT_EQ(p.add_map_settings[0].header.title[0], '\0');
         EXPECT_EQ(p.add_map_settings[0].header.fmt, '\0');
         EXPECT_EQ(p.map.contour_on, 0);
       }},
      {{"-R0beg", "140", "-E", "1"}, 3,
       map_number_refusal("Additional map number is bigger than the input in -R\n"), nullptr},
      {{"-E", "1", "-R0beg", "140", "-C0", "1", "5", "1", "3", "0"}, 0, "",
       [](const plot_params& p) {
         // The five -C0 values fill level 0 of additional map 0 in order: start, end, step, line
         // type and colour.
         const map_settings& m = p.add_map_settings[0];
         EXPECT_EQ(m.contour_on, 1);
         EXPECT_EQ(m.contours.level[0][CONTOUR_START], 1.0);
         EXPECT_EQ(m.contours.level[0][CONTOUR_END], 5.0);
         EXPECT_EQ(m.contours.level[0][CONTOUR_STEP], 1.0);
         EXPECT_EQ(m.contours.line_type[0], 3);
         EXPECT_EQ(m.contours.color[0], 0);
         // Contours given for an additional map leave the input map's contours off.
         EXPECT_EQ(p.map.contour_on, 0);
       }},
      {{"-E", "1", "-e1", "a.map"}, 3,
       map_number_refusal("Additional map number is bigger than the input\n"), nullptr},
      {{"-E", "1", "-e0", "a.map"}, 0, "",
       [](const plot_params& p) { EXPECT_STREQ(p.add_map_files[0], "a.map"); }},
      {{"-E", "2", "-e-1", "a.map"}, 3,
       map_number_refusal("Additional map number is bigger than the input\n"), nullptr},
      {{"-e"}, 3, map_number_refusal("Additional map number is missing\n"), nullptr},
      {{"-E", "1", "-e0"}, 3, "-e option error\n", nullptr},
      {{"-E", "0"}, 3, "-E option error\n", nullptr},
      {{"-E", "-2"}, 3, "-E option error\n", nullptr},
      {{"-E"}, 3, "-E option error\n", nullptr},
      {{"-A", "3"}, 3, "-A out of range\n", nullptr},
      {{"-A", "2"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.map.average, 2); }},
      {{"-A0", "1"}, 3,
       map_number_refusal("Average an additional map number that is bigger than the input\n"),
       nullptr},
      {{"-E", "1", "-A0", "3"}, 3, "-A0 out of range\n", nullptr},
      {{"-I1"}, 3,
       map_number_refusal(
           "Input an additional map number for -I that is bigger than the input\n"),
       nullptr},
      {{"-E", "2", "-I1", "-I"}, 0, "",
       [](const plot_params& p) {
         // -I1 sets icos_radius on additional map 1 only, and the bare -I sets it on the input
         // map.
         EXPECT_EQ(p.add_map_settings[1].icos_radius, 1);
         EXPECT_EQ(p.add_map_settings[0].icos_radius, 0);
         EXPECT_EQ(p.map.icos_radius, 1);
       }},
      {{"-Rbeg", "120"}, 0, "",
       [](const plot_params& p) {
         // Unlike -R0beg on an additional map, -Rbeg on the input map also switches its contours
         // on.
         EXPECT_EQ(p.map.begR, 120.0);
         EXPECT_EQ(p.map.contour_on, 1);
       }},
      {{"-Rmode", "0"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.map.Rmod, 0); }},
      {{"-Rmod", "4"}, 3, "-Rmod out of range error\n", nullptr},
      {{"-E", "1", "-R0mod", "0"}, 3, "-R0mod out of range\n", nullptr},
      {{"-Rxyz", "1"}, 3, "-R option error\n", nullptr},
      {{"-E", "1", "-R0xyz", "1"}, 3, "-R0 option error\n", nullptr},
      {{"-Rbeg"}, 3, "-Rbeg option error\n", nullptr},
      {{"-E", "1", "-R0step"}, 3, "-R0step option error\n", nullptr},
      {{"-Rstep", "0"}, 3, "-Rstep option error\n", nullptr},
      {{"-E", "1", "-R0step", "0"}, 3, "-R0step option error\n", nullptr},
      {{"-Rstep", "-1"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.map.delta_R, -1.0); }},
      {{"-Rend", "inf"}, 3, "-Rend option error\n", nullptr},
      {{"-C", "5", "1", "1", "3", "0"}, 3,
       "-C option error, 0 starting contour is higher than ending contour\n", nullptr},
      {{"-C", "1", "5", "0", "3", "0"}, 3,
       "-C option error, contour 0 stepsize is less than or equal to zero\n", nullptr},
      {{"-C", "1", "5", "1", "3", "0", "-C", "2", "2", "1", "3", "0"}, 3,
       "-C option error, 1 starting contour is higher than ending contour\n", nullptr},
      {{"-E", "1", "-C0", "5", "1", "1", "3", "0"}, 3,
       "-C0 option error, 0 starting countour is higher than ending contour\n", nullptr},
      {{"-C", "1", "5"}, 3, "-C option error\n", nullptr},
      {{"-E", "1", "-C0", "1", "5", "1", "3"}, 3, "-C0 option error\n", nullptr},
      {{"-C", "nan", "5", "1", "3", "0"}, 3, "-C option error\n", nullptr},
      // -O keeps the input map's contours off in either order.
      {{"-O", "-C", "1", "5", "1", "3", "0"}, 0, "",
       [](const plot_params& p) {
         // -O switches the input map off and keeps its contours off even though -C comes later;
         // the next case shows the same with -O last.
         EXPECT_EQ(p.map_on, 0);
         EXPECT_EQ(p.map.contour_on, 0);
       }},
      {{"-C", "1", "5", "1", "3", "0", "-Rbeg", "3", "-O"}, 0, "",
       [](const plot_params& p) { EXPECT_EQ(p.map.contour_on, 0); }},
      {{"-Qxyz"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.apply_all_ncs, 1); }},
      // Models.
      {{"-p"}, 4, "-p option error\n",
       [](const plot_params& p) { EXPECT_EQ(p.pdb_on, 1); }},
      {{"-q"}, 4, "-p option error\n", nullptr},
      {{"-q", "b.pdb"}, 0, "",
       [](const plot_params& p) {
         // -q names the comparison model in Against_PDB_filename and turns models on, but leaves
         // PDB_filename unset.
         EXPECT_EQ(p.pdb_on, 1);
         EXPECT_STREQ(p.Against_PDB_filename, "b.pdb");
         EXPECT_EQ(p.PDB_filename, nullptr);
       }},
      {{"-a", "0"}, 3, "-a option error\n", nullptr},
      {{"-a", "10"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.atom_max, 10); }},
      {{"-B", "1.0", "18"}, 5, "-B option error, border_color out of range\n", nullptr},
      {{"-B", "1.0"}, 3, "-B option error\n", nullptr},
      {{"-B", "0.5", "17"}, 0, "",
       [](const plot_params& p) {
         // -B takes a width and a colour: colour 17 is accepted while 18 is refused with code 5. A
         // width above 3.4e38 or a colour floor below -3.4e38 is refused.
         EXPECT_EQ(p.border_width, 0.5);
         EXPECT_EQ(p.border_color, 17);
       }},
      {{"-b"}, 3, "-b option error\n", nullptr},
      // Widths and colour floors beyond what a PostScript page can hold.
      {{"-B", "4e38", "16"}, 3, "-B option error\n", nullptr},
      {{"-B", "3.4e38", "16"}, 0, "",
       [](const plot_params& p) { EXPECT_EQ(p.border_width, 3.4e38); }},
      {{"-g", "-1e39"}, 5, "-g option error\n", nullptr},
      {{"-g", "-3.4e38"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.color_min, -3.4e38); }},
      {{"-l", "11", "1"}, 3, "-l option error,label_size out of range\n",
       [](const plot_params& p) { EXPECT_EQ(p.label_on, 1); }},
      {{"-l", "5", "18"}, 3, "-l option error,label_color out of range\n", nullptr},
      {{"-l", "5"}, 3, "-l option error\n", nullptr},
      {{"-rmaximum", "50", "-rfix", "3"}, 0, "",
       [](const plot_params& p) {
         // Both keywords are matched by prefix, so "-rmaximum" sets r_max.
         EXPECT_EQ(p.r_max, 50.0);
         EXPECT_EQ(p.r_fix, 3.0);
       }},
      {{"-rmod", "0"}, 4, "-rmod option error\n", nullptr},
      {{"-rmin"}, 4, "-rmin option error\n", nullptr},
      {{"-rq", "1"}, 4, "-r option error\n", nullptr},
      {{"-xmin"}, 4, "-xmin option error\n", nullptr},
      {{"-zq", "1"}, 4, "-z option error\n", nullptr},
      {{"-ymaximum", "7"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.y_max, 7.0); }},
      // Colouring, axes and matrices.
      {{"-c", "3"}, 0, "",
       [](const plot_params& p) {
         // A whole integer within range picks a colouring method and leaves color_by_file off; 12
         // and -2 are out of range.
         EXPECT_EQ(p.color_method, 3);
         EXPECT_EQ(p.color_by_file, 0);
       }},
      {{"-c", "color.pdb"}, 0, "",
       [](const plot_params& p) {
         // A non-numeric value is taken as a colour file name: the method becomes -1 and
         // color_by_file is set.
         EXPECT_EQ(p.color_method, -1);
         EXPECT_EQ(p.color_by_file, 1);
         EXPECT_STREQ(p.color_file, "color.pdb");
       }},
      {{"-c", "12"}, 5, "-c option out of range\n", nullptr},
      // Only a value that is wholly an integer picks a method; anything
      // else names a colour file.
      {{"-c", "3abc"}, 0, "",
       [](const plot_params& p) {
         // "3abc" is not wholly an integer, so it is stored as a file name rather than picking
         // method 3.
         EXPECT_EQ(p.color_method, -1);
         EXPECT_STREQ(p.color_file, "3abc");
       }},
      {{"-c", "3.pdb"}, 0, "",
       [](const plot_params& p) {
         EXPECT_EQ(p.color_method, -1);
         EXPECT_EQ(p.color_by_file, 1);
         EXPECT_STREQ(p.color_file, "3.pdb");
       }},
      {{"-c", "3.0"}, 0, "", [](const plot_params& p) { EXPECT_STREQ(p.color_file, "3.0"); }},
      {{"-c", "+4"}, 0, "",
       [](const plot_params& p) {
         // A leading "+" still counts as a whole integer.
         EXPECT_EQ(p.color_method, 4);
         EXPECT_EQ(p.color_by_file, 0);
       }},
      {{"-c", "-2"}, 5, "-c option out of range\n", nullptr},
      {{"-c"}, 5, "-c option error\n", nullptr},
      {{"-G", "nan"}, 5, "-G option error\n", nullptr},
      {{"-g"}, 5, "-g option error\n", nullptr},
      {{"-dmin"}, 5, "dmin option error\n", nullptr},
      {{"-dmax"}, 5, "-dmax option error\n", nullptr},
      {{"-dq", "1"}, 5, "-d option error\n", nullptr},
      {{"-dmiddle", "0.5"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.d_mid, 0.5); }},
      {{"-s", "3"}, 5, "-s option error, plot_axis out of range\n", nullptr},
      {{"-s"}, 5, "-s option error\n", nullptr},
      {{"-sb"}, 5, "-sb option error\n", nullptr},
      {{"-sc", "17"}, 5, "-sc option error, axis_color out of range\n", nullptr},
      {{"-ss", "0"}, 5, "-ss option error, symbol_size out of range\n", nullptr},
      {{"-sb", "-1"}, 5, "-sb option error, asu_border_color out of range\n", nullptr},
      {{"-sl", "0"}, 5, "-sl option error, asu_border_linetype out of range\n", nullptr},
      {{"-sh", "17"}, 5, "-sh option error, grid_linecolor out of range\n", nullptr},
      {{"-sg", "0", "-ss", "12"}, 0, "",
       [](const plot_params& p) {
         // Grid line type 0 is accepted although -sl 0 is refused for the border line type, and a
         // symbol size of 12 is accepted although 0 is refused.
         EXPECT_EQ(p.grid_linetype, 0);
         EXPECT_EQ(p.symbol_size, 12);
       }},
      {{"-sx", "7"}, 0, "",
       [](const plot_params& p) {
         // An unknown letter after -s changes no setting, yet the following "7" is consumed rather
         // than becoming the map file.
         const plot_params d = default_params();
         EXPECT_EQ(p.plot_axis, d.plot_axis);
         EXPECT_EQ(p.symbol_size, d.symbol_size);
         EXPECT_EQ(p.map_file, nullptr);  // the 7 was consumed
       }},
      {{"-m"}, 5, "-m option error\n", [](const plot_params& p) { EXPECT_EQ(p.use_matrix, 1); }},
      {{"-M", "2"}, 5, "-M option error\n", nullptr},
      {{"-M", "3"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.matrix_max, 3); }},
      // User axes, lines and labels.
      {{"-N"}, 6, "-N option error\n", nullptr},
      {{"-N", "-1"}, 6, "-N option error\n", nullptr},
      {{"-N", "1", "10"}, 6, "-N option error, #1 axis phi missing\n", nullptr},
      {{"-N", "2", "10", "20", "5", "3", "1", "30", "40", "3"}, 6,
       "-N option error, #2 axis size missing\n", nullptr},
      {{"-N", "1", "10", "20", "5", "3", "1"}, 0, "",
       [](const plot_params& p) {
         // -N takes a count, then for each axis theta, phi, fold, size and colour; a short list
         // names the first missing field in the message.
         ASSERT_EQ(p.axis_number, 1);
         const axis_def& a = p.add_axes[0];
         EXPECT_EQ(a.theta, 10.0);
         EXPECT_EQ(a.phi, 20.0);
         EXPECT_EQ(a.fold, 5);
         EXPECT_EQ(a.size, 3);
         EXPECT_EQ(a.color, 1);
       }},
      {{"-N", "0"}, 0, "", [](const plot_params& p) { EXPECT_EQ(p.axis_number, 0); }},
      {{"-L"}, 6, "-L option error\n", nullptr},
      {{"-L", "-1"}, 6, "-L option error\n", nullptr},
      {{"-L", "1", "1", "2", "3"}, 6, "-L option error, #1 line angle 3 missing\n", nullptr},
      {{"-L", "1", "1", "2", "3", "4"}, 6, "-L option error, #1 line color missing\n", nullptr},
      {{"-L", "1", "1", "2", "3", "4", "5"}, 6, "-L option error, #1 line type missing\n",
       nullptr},
      {{"-L", "1", "10", "0", "200", "0", "0", "5"}, 0, "",
       [](const plot_params& p) {
         // -L 1 takes six values: theta_start and theta_end are the first and third, colour and
         // line type the last two.
         ASSERT_EQ(p.line_number, 1);
         const line_def& l = p.add_lines[0];
         EXPECT_EQ(l.theta_start, 10.0);
         EXPECT_EQ(l.theta_end, 200.0);
         EXPECT_EQ(l.color, 0);
         EXPECT_EQ(l.line_type, 5);
       }},
      {{"-F", "-1"}, 6, "-F option error\n", nullptr},
      {{"-F", "1", "1", "2", "3", "4"}, 6, "-F option error, #1 label text missing\n", nullptr},
      {{"-F", "1", "1", "inf", "3", "4", "x"}, 6, "-F option error, #1 label phi missing\n",
       nullptr},
      {{"-F", "1", "50", "10", "12", "16", "site(A)"}, 0, "",
       [](const plot_params& p) {
         // The label text is the sixth value and is kept as given, parentheses included; size 12
         // and colour 16 are the third and fourth values.
         ASSERT_EQ(p.label_number, 1);
         EXPECT_STREQ(p.add_labels[0].label_text, "site(A)");
         EXPECT_EQ(p.add_labels[0].size, 12);
         EXPECT_EQ(p.add_labels[0].color, 16);
       }},
      {{"-v"}, 6, "-v option error\n", nullptr},
      // A label size must be a number of at least 1.
      {{"-F", "1", "1", "2", "0", "4", "x"}, 6, "-F option error, #1 label size missing\n",
       nullptr},
      {{"-F", "1", "1", "2", "-3", "4", "x"}, 6, "-F option error, #1 label size missing\n",
       nullptr},
      {{"-F", "2", "1", "2", "8", "4", "x", "1", "2", "nan", "4", "y"}, 6,
       "-F option error, #2 label size missing\n", nullptr},
      {{"-F", "1", "1", "2", "abc", "4", "x"}, 6, "-F option error, #1 label size missing\n",
       nullptr},
      {{"-F", "1", "1", "2", "", "4", "x"}, 6, "-F option error, #1 label size missing\n",
       nullptr},
      // Integers outside the int range are refused, never wrapped.
      {{"-N", "-4294967295"}, 6, "-N option error\n", nullptr},
      {{"-E", "-2147483649"}, 3, "-E option error\n", nullptr},
      // A count the command line is too short to meet is refused before its
      // records are made.
      {{"-E", "5000000", "-e0", "a.map"}, 3, "-E option error\n", nullptr},
      {{"-L", "555555552", "1", "2"}, 6, "-L option error\n", nullptr},
      {{"-N", "100", "2", "1"}, 6, "-N option error\n", nullptr},
      {{"-E", "4294967297"}, 3, "-E option error\n", nullptr},
      {{"-v", "2147483648"}, 6, "-v option error\n", nullptr},
      {{"-t", "4294967302", "1"}, 2, "-t option error\n", nullptr},
      {{"-c", "4294967298"}, 5, "-c option error\n",
       [](const plot_params& p) { EXPECT_EQ(p.color_by_file, 0); }},
      {{"-ss", "-4294967290"}, 5, "-ss option error\n", nullptr},
      {{"-E", "1", "-A4294967296", "1"}, 3,
       map_number_refusal("Average an additional map number that is bigger than the input\n"),
       nullptr},
      {{"-a", "99999999999999999999"}, 3, "-a option error\n", nullptr},
      {{"-v", "-2147483648"}, 0, "", [](const plot_params&) { EXPECT_EQ(verbose, INT_MIN); }},
      // Bare arguments: the second ends the walk.
      {{"-O", "-p", "a.pdb", "out.ps", "extra", "-v", "0", "-D", "0"}, 0, "",
       [](const plot_params& p) {
         // After -p consumes "a.pdb", the first bare argument becomes the map file and the second
         // the output file, and the walk stops there. As a result "-v 0" and the invalid "-D 0"
         // are never read: verbose stays 1 and delta_angle stays at its default.
         EXPECT_STREQ(p.map_file, "out.ps");
         EXPECT_STREQ(p.out_file, "extra");
         EXPECT_STREQ(p.PDB_filename, "a.pdb");
         EXPECT_EQ(verbose, 1);
         EXPECT_EQ(p.delta_angle, 1.0);
       }},
      {{"in.map", "-v", "2", "out.ps"}, 0, "",
       [](const plot_params& p) {
         // Options between the two bare arguments are still read; only the second bare argument
         // ends the walk.
         EXPECT_STREQ(p.map_file, "in.map");
         EXPECT_STREQ(p.out_file, "out.ps");
         EXPECT_EQ(verbose, 2);
       }},
  };
  return cases;
}

TEST(Options, TableOfCases) {
  for (const OptionCase& c : option_cases()) {
    // parse needs mutable strings and the settings point into them, so a local copy is made that
    // lives until the check has run.
    std::vector<std::string> args = c.args;
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Parsed p = parse(args);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.out, c.out);
    if (c.check) c.check(p.params);
  }
  // Cases set verbose (up to 2 or INT_MIN), so it is put back for later tests.
  verbose = 1;
}

TEST(Options, EighthContourLevelFails) {
  // The empty prefix targets the input map, and "0" targets additional map 0, created by -E 1.
  for (const std::string prefix : {"", "0"}) {
    std::vector<std::string> args{"-E", "1"};
    // Eight identical -C groups: the eighth exceeds the limit of seven levels that the message
    // names.
    for (int k = 0; k < 8; ++k) {
      args.push_back("-C" + prefix);
      for (const char* v : {"1", "5", "1", "3", "0"}) args.push_back(v);
    }
    Parsed p = parse(args);
    EXPECT_EQ(p.result, 3);
    EXPECT_EQ(p.out, prefix.empty()
                         ? "too many levels (more than 7) for the map\nAborting!!!\n"
                         : "too many levels (more than 7) for the map 0\nAborting!!!\n");
    const map_settings& m = prefix.empty() ? p.params.map : p.params.add_map_settings[0];
    // blank_contour gives 0 for every level below CONTOUR_LEVELS here, whereas the fresh map in
    // the -E 1 -R0beg case gives 1 for level 6.
    for (int k = 0; k < CONTOUR_LEVELS; ++k) EXPECT_EQ(blank_contour(m, k), 0);
  }
}

TEST(Options, ContourDebugLinesAtLevel99) {
  // At verbose 99, -C echoes each parsed value of level 0: the three numbers with six decimals,
  // then line type and colour.
  std::vector<std::string> args{"-v", "99", "-C", "1", "5", "0.5", "3", "2"};
  Parsed p = parse(args);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.out,
            "level 0 0 1.000000\nlevel 0 1 5.000000\nlevel 0 2 0.500000\n"
            "line_type 3\ncolor 2\n");
  // Restored because 99 would otherwise leak into later tests.
  verbose = 1;
}

// The manual, section by section.
std::string manual(int section) {
  // help prints to standard output; the flush makes sure all of it lands in the capture.
  testing::internal::CaptureStdout();
  help("4.5", "05/08/2008", section);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The headings of the five option parts in manual order; section s from 2 to 6 prints kParts[s -
// 2].
const char* const kParts[5] = {
    "1. Opitions define the plot region:\n", "2. Options for the maps\n",
    "3. Options for the PDB(Roadmap)\n", "4. Options for both map and PDB above:\n",
    "5. Additional options:\n"};
const char* const kSynopsis =
    "SYNOPSIS  : vorna [options] [in.[xplor|ccp4|mrc|pif]] out.ps\n";

TEST(Manual, BannerAlone) {
  const std::string m = manual(7);
  // The banner opens with a row of 79 asterisks, and the whole banner is 13 lines with no
  // synopsis.
  EXPECT_EQ(m.rfind(std::string(79, '*') + "\n", 0), 0u);
  EXPECT_NE(m.find("VORNA : Vornascope\n"), std::string::npos);
  EXPECT_NE(m.find("Version 4.5\n"), std::string::npos);
  EXPECT_NE(m.find("Last Modified 05/08/2008\n"), std::string::npos);
  EXPECT_NE(m.find("DESCRIPTION:    The program reads in spherical virus electron\n"),
            std::string::npos);
  EXPECT_NE(m.find("   The program can also read atomic coordinates from \n"),
            std::string::npos);
  EXPECT_NE(m.find("and colored in various way.\n"), std::string::npos);
  EXPECT_EQ(m.find("SYNOPSIS"), std::string::npos);
  EXPECT_EQ(vt::count_of(m, "\n"), 13u);
}

TEST(Manual, SynopsisStopsSectionOne) {
  const std::string m = manual(1);
  // Section 1 is exactly the banner followed by the synopsis line.
  EXPECT_EQ(m, manual(7) + kSynopsis);
}

TEST(Manual, SectionsTwoToSixPrintOnePart) {
  // Each of these sections prints the section 1 text first, then only its own part, and neither
  // the options heading nor the ncs.def example.
  for (int s = 2; s <= 6; ++s) {
    SCOPED_TRACE(s);
    const std::string m = manual(s);
    const std::string head = manual(1);
    ASSERT_EQ(m.compare(0, head.size(), head), 0);
    const std::string rest = m.substr(head.size());
    EXPECT_EQ(rest.rfind(kParts[s - 2], 0), 0u);
    for (int k = 0; k < 5; ++k) {
      if (k == s - 2) continue;
      EXPECT_EQ(rest.find(kParts[k]), std::string::npos);
    }
    EXPECT_EQ(rest.find("Example of ncs.def"), std::string::npos);
    EXPECT_EQ(rest.find("OPTIONS DESCRIPTIONS"), std::string::npos);
  }
}

TEST(Manual, WholeManual) {
  const std::string m = manual(0);
  // Each piece must appear after the end of the previous match, so both presence and order are
  // checked. A missing piece does not move the search position, so later pieces are still checked.
  const std::string order[] = {
      kSynopsis,
      "Notice(A): Input map can be omitted so that it will only generate the sperical\n"
      "           Roadmap. But -O option must be set\n"
      "Notice(B): All angles use degree as unit, all distance, radius, coordinates use\n"
      "           A (Angstrom) as unit\n"
      "OPTIONS DESCRIPTIONS:\n",
      kParts[0],
      "             Plot start with begX in Angstrom, default -3.402823E+38\n",
      "             Plot start with endX in Angstrom, default 3.402823E+38\n",
      "             Plot start with endZ in Angstrom, default 3.402823E+38\n",
      kParts[1],
      "mimimum is 1,maximum is 9",
      "line_type =1,2,3,4,5,6: filled line with width 0.1,0.3,0.5,0.8,1.0,1.5\n",
      "=7,8,9,10,11: dash line 1 with width 0.1,0.3,0.5,0.8,1.0\n",
      "=12,13,14,15,16: dash line 2 with width 0.1,0.3,0.5,0.8,1.0\n",
      "color =0:  Blue;    =1:  Red;     =2:  Gray;\n",
      "=15: Iceblue; =16: Black.\n",
      kParts[2],
      "             Define the maximum_atom_number,default is 500000\n",
      kParts[3],
      "             option -G and -g are related to how to make a RGB gradient\n",
      "             Define the maximum matrix number, default is 100\n",
      kParts[4],
      "0: work quietly; 1: minimum printout; \n",
      "2: extensive printout; 99: debugging printouts\n",
      "\nExample of ncs.def:\n",
      " {===>} skew_use=true;\n",
      " {===>} ncs_op_1=true;\n",
      " {===>} ncs_vector_1=(0 0 0);\n",
      "(  0.809016994375 -0.309016994375  0.500000000000 )\n",
      "(  0.309016994375 -0.500000000000 -0.809016994375 )\n",
      "(  0.500000000000  0.809016994375 -0.309016994375 );\n",
      " {===>} map_use=true;\n",
      " {===>} map_vector=(  5.1794 5.7246 4.9068 );\n",
      " {===>} map0_use=true;\n",
      "\nNormal usages of the program:\n",
      "\nOutput file: The output file is in Postscript(ps) format which can be converted\n",
  };
  size_t pos = 0;
  for (const std::string& piece : order) {
    const size_t at = m.find(piece, pos);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << piece;
    if (at != std::string::npos) pos = at + piece.size();
  }
  // The example file lists operator 1 only.
  EXPECT_EQ(m.find(" {===>} ncs_vector_2"), std::string::npos);
  // Eight usage examples, each on the line after a title ending in ":".
  EXPECT_EQ(vt::count_of(m, "\n       vorna "), 8u);
  EXPECT_EQ(vt::count_of(m, ":\n       vorna "), 8u);  // one title line each
  // Option lines sit at 7 blanks, their descriptions at 13; only the rows
  // of the line-type and colour tables (starting "=") align otherwise.
  const size_t opts = m.find("OPTIONS DESCRIPTIONS:\n");
  // The indentation check covers only the options description, up to the example.
  const size_t stop = m.find("\nExample of ncs.def:\n");
  ASSERT_LT(opts, stop);
  for (size_t at = opts; at < stop;) {
    const size_t eol = m.find('\n', at);
    const std::string line = m.substr(at, eol - at);
    const size_t blanks = line.find_first_not_of(' ');
    // Unindented lines and blank lines are skipped, as are table rows whose first non-blank is
    // "=".
    if (blanks != std::string::npos && blanks != 0 && line[blanks] != '=') {
      EXPECT_TRUE(blanks == 7 || blanks == 13) << line;
    }
    at = eol + 1;
  }
  // Every line ends in a newline; option lines sit at 7 blanks.
  EXPECT_EQ(m.back(), '\n');
  EXPECT_NE(m.find("\n       -Pbeg[in] begPhi\n"), std::string::npos);
  EXPECT_NE(m.find("\n       -h\n"), std::string::npos);
}

// A section above 7 prints the section 1 text and then jumps to the ncs.def example, running from
// there to the end of the whole manual.
TEST(Manual, HighSectionsSkipTheOptions) {
  const std::string m = manual(8);
  const std::string whole = manual(0);
  EXPECT_EQ(m.find("OPTIONS DESCRIPTIONS"), std::string::npos);
  const size_t example = whole.find("\nExample of ncs.def:\n");
  ASSERT_NE(example, std::string::npos);
  EXPECT_EQ(m, manual(1) + whole.substr(example));
}

}  // namespace
