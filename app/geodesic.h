// Stepping along one great-circle arc, shared by the arc writer and its
// tests: the arc writer turns each point into a page position, the tests
// check that every point lies on the sphere and in the plane of the ends.
#ifndef VORNA_GEODESIC_H
#define VORNA_GEODESIC_H

struct great_arc {
  double p1[3];    // start, unit vector
  double p2[3];    // end, unit vector
  double n[3];     // normal of the plane that carries the arc
  double a, b;     // z = -(a x + b y) when the plane allows it
  int axis;        // stepped coordinate: 0 x, 1 y, 2 z
  double step;     // change of the stepped coordinate per piece
  int steps;       // computed points: nseg - 1, or 0
  double prev[3];  // the point taken last
};

// Sets up the arc between two directions (degrees, polar system as
// polar2cart). Returns 0 when no arc exists because an end is not a
// direction at all (an angle that is not finite).
int great_arc_init(great_arc* arc, int polar, double theta1, double phi1,
                   double theta2, double phi2, int nseg);

// Computed point i (1 .. steps), taken in order. Writes the point and the
// two candidates of its slice (for the debugging report).
void great_arc_point(great_arc* arc, int i, double point[3], double cand_a[3],
                     double cand_b[3]);

#endif  // VORNA_GEODESIC_H
