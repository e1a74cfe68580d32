// Scale factors of PIF files: the stored integers are values times
// inv_scale, so the factor must map the data's extremes (and the header
// values scaled with it) into the integer range of the samples.
#include <cmath>
#include <cstdint>

#include "libPIF.h"
#include "mapio_internal.h"

namespace ferup {
namespace {

// Smallest and largest of the bounds and the values, compared in single
// precision; a NaN among them is reported through ok.
void extremes(float lo_bound, float hi_bound, const float* v, int n, float* lo,
              float* hi, bool* ok) {
  float l = lo_bound;
  float h = hi_bound;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) *ok = false;
    if (v[i] < l) l = v[i];
    if (v[i] > h) h = v[i];
  }
  *lo = l;
  *hi = h;
}

// The factor that maps every value of magnitude up to m into the signed
// 32-bit range with 2 % to spare; false when it is not a usable number.
bool int32_factor(float m, float* factor) {
  const float d = static_cast<float>(static_cast<double>(m) * 1.02);
  *factor = static_cast<float>(2147483647.0 / static_cast<double>(d));
  return std::isfinite(d) && *factor > 0.0f;
}

}  // namespace

bool pif_round(float x, int32_t* out) {
  const double r = std::floor(static_cast<double>(x) + 0.5);
  if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) {
    *out = 0;
    return false;
  }
  *out = static_cast<int32_t>(r);
  return true;
}

PifImageScale pif_image_scale(float minimum, float maximum, float mean,
                              float stddev) {
  PifImageScale s;
  const float v[4] = {minimum, maximum, mean, stddev};
  float lo = 0.0f;
  float hi = 0.0f;
  extremes(-360.0f, 360.0f, v, 4, &lo, &hi, &s.ok);
  const float m = std::fabs(lo) > hi ? std::fabs(lo) : hi;
  float S = 0.0f;
  if (!int32_factor(m, &S)) s.ok = false;
  s.limit = m;
  s.inv_scale = S;
  s.i2map_scale = S;
  s.scale = 1.0f / S;
  if (!pif_round(minimum, &s.rounded_minimum)) s.ok = false;
  if (!pif_round(maximum, &s.rounded_maximum)) s.ok = false;
  if (!std::isfinite(s.scale)) s.ok = false;
  return s;
}

PifMapScale pif_map_scale(int nx, int ny, int nz, float pixel, float minimum,
                          float maximum, float mean, float stddev) {
  PifMapScale s;
  s.cell[0] = static_cast<float>(nx) * pixel;
  s.cell[1] = static_cast<float>(ny) * pixel;
  s.cell[2] = static_cast<float>(nz) * pixel;
  for (int i = 0; i < 3; ++i) s.rcell[i] = 1.0f / s.cell[i];
  if (!pif_round(minimum, &s.rounded_minimum)) s.ok = false;
  if (!pif_round(maximum, &s.rounded_maximum)) s.ok = false;
  const float v[10] = {s.cell[0],  s.cell[1],  s.cell[2], s.rcell[0], s.rcell[1],
                       s.rcell[2], mean,       stddev,    maximum,    minimum};
  float lo = 0.0f;
  float hi = 0.0f;
  extremes(-360.0f, 360.0f, v, 10, &lo, &hi, &s.ok);
  const double F = 1.0099999904632568;
  const float p = static_cast<float>(
      std::fabs(static_cast<double>(lo) * (-1.0 / 32768.0)) * F);
  const float q =
      static_cast<float>(std::fabs(static_cast<double>(hi) / 32767.0) * F);
  s.inv_scale = 1.0f / (p > q ? p : q);
  // The data header's floats (cell, pixel size, statistics) are stored as
  // 32-bit integers times i2map_scale; the image rule's factor over the same
  // values keeps about nine digits of each.
  const float m = std::fabs(lo) > hi ? std::fabs(lo) : hi;
  if (!int32_factor(m, &s.i2map_scale)) s.ok = false;
  for (int i = 0; i < 3; ++i) {
    int32_t unused = 0;
    if (!pif_round(s.cell[i], &unused)) s.ok = false;
  }
  if (!std::isfinite(s.inv_scale) || !(s.inv_scale > 0.0f)) s.ok = false;
  return s;
}

}  // namespace ferup

void calcScaleFactor_img(pif_head* h) {
  const ferup::PifImageScale s =
      ferup::pif_image_scale(h->minimum, h->maximum, h->mean, h->stddev);
  h->rounded_minimum = s.rounded_minimum;
  h->rounded_maximum = s.rounded_maximum;
  h->inv_scale = s.inv_scale;
  h->i2map_scale = s.i2map_scale;
  h->scale = s.scale;
}

void calcScaleFactor_map(pif_head* h) {
  const ferup::PifMapScale s =
      ferup::pif_map_scale(h->nx, h->ny, h->nz, h->pixel_size, h->minimum,
                           h->maximum, h->mean, h->stddev);
  for (int i = 0; i < 3; ++i) {
    h->cell[i] = s.cell[i];
    h->rcell[i] = s.rcell[i];
    h->cell_angles[i] = 90.0f;
    h->rcell_angles[i] = 90.0f;
  }
  h->rounded_minimum = s.rounded_minimum;
  h->rounded_maximum = s.rounded_maximum;
  h->inv_scale = s.inv_scale;
  h->i2map_scale = s.i2map_scale;
}
