// Colour table, the continuous colour gradient and the line types.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorna.h"

namespace {

// Rows named as the manual names the colour codes.
const double RGB[17][3] = {
    {0.0, 0.0, 1.0},     // Blue
    {1.0, 0.0, 0.0},     // Red
    {0.35, 0.35, 0.35},  // Gray
    {1.0, 0.5, 0.0},     // Orange
    {1.0, 1.0, 0.0},     // Yellow
    {0.5, 0.5, 0.2},     // Tan
    {0.6, 0.6, 0.6},     // Silver
    {0.0, 1.0, 0.0},     // Green
    {1.0, 1.0, 1.0},     // White
    {1.0, 0.6, 0.6},     // Pink
    {0.25, 0.75, 0.75},  // Cyan
    {0.65, 0.0, 0.65},   // Purple
    {0.5, 0.9, 0.4},     // Lime
    {0.9, 0.4, 0.7},     // Mauve
    {0.5, 0.3, 0.0},     // Ochre
    {0.5, 0.5, 0.75},    // Iceblue
    {0.0, 0.0, 0.0},     // Black
};

// The prolog's projecting caps would add half the width to both ends of
// every dash, so that a 1-on-1-off pattern prints as a solid line once the
// width nears 1 point: the dashed types draw with butt caps. The solid types
// leave the cap alone, as they leave the dash: within one gsave group a
// cap is only ever set together with its dash, and the grestore that drops
// the dash brings the projecting caps back.
const char* const LINE_TYPES[16] = {
    " 0.1 setlinewidth\n",
    " 0.3 setlinewidth\n",
    " 0.5 setlinewidth\n",
    " 0.8 setlinewidth\n",
    " 1.0 setlinewidth\n",
    " 1.5 setlinewidth\n",
    " 0.1 setlinewidth [1] 0 setdash 0 setlinecap\n",
    " 0.3 setlinewidth [1] 0 setdash 0 setlinecap\n",
    " 0.5 setlinewidth [1] 0 setdash 0 setlinecap\n",
    " 0.8 setlinewidth [1] 0 setdash 0 setlinecap\n",
    " 1.0 setlinewidth [1] 0 setdash 0 setlinecap\n",
    " 0.1 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
    " 0.3 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
    " 0.5 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
    " 0.8 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
    " 1.0 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
};

}  // namespace

void get_rgb(int color, double* red, double* green, double* blue) {
  // Ids below 0 lie outside the table just as 17 and above do.
  if (color < 0 || color >= 17) {
    std::printf("Color id of %d is not supported!!!\nAborting\n", color);
    std::printf("error code %d\n", 51);
    std::exit(51);
  }
  *red = RGB[color][0];
  *green = RGB[color][1];
  *blue = RGB[color][2];
}

void get_rgb_gradient(double t, double mid, double floor, double* red,
                      double* green, double* blue) {
  const double span = 1.0 - floor;
  if (t <= mid) {
    // A mid point at or below 0 leaves no room for the red half: the value
    // takes the red end colour instead of 0/0.
    const double u = mid > 0.0 ? t / mid : 0.0;
    *red = (1.0 - u) * span + floor;
    *green = u * span + floor;
    *blue = floor;
  } else if (mid != 1.0) {
    *red = floor;
    *green = ((1.0 - t) / (1.0 - mid)) * span + floor;
    *blue = ((t - mid) / (1.0 - mid)) * span + floor;
  } else {
    // t above a mid point of exactly 1 (1 - mid would divide by zero): the
    // blue end.
    *red = floor;
    *green = floor;
    *blue = 1.0;
  }
}

void get_linetype(int line_type, char* text) {
  if (line_type < 1 || line_type > 16) {
    std::printf("line type %d is not supported!!!\nAborting!!!\n", line_type);
    std::printf("error code %d\n", 45);
    std::exit(45);
  }
  std::strcpy(text, LINE_TYPES[line_type - 1]);
}
