// The PIF library: the input is opened as a PIF file, its global header and
// a data header are read, and then every image, map, section and box reader
// runs on it, each in a session of its own (open, headers, read, close), at
// the stored size and binned by 2, with buffers sized exactly as the caller
// describes them. A fatal fault of the library (status 40) ends a session.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "harness.h"
#include "libPIF.h"

namespace {

constexpr int64_t kMaxSamples = int64_t(1) << 22;

int binned(int n) {
  const int half = n / 2;
  return half % 2 != 0 ? half : half + 1;
}

bool fits(int64_t nx, int64_t ny, int64_t nz) {
  return nx >= 1 && ny >= 1 && nz >= 1 && nx * ny <= kMaxSamples &&
         nx * ny * nz <= kMaxSamples;
}

struct Session {
  vfuzz::Scratch* file;
  vfuzz::Capture* out;

  // Opens unit 7, reads the global header and the data header of image,
  // then runs reader on the record. False when a fatal fault ended it.
  bool run(int image, const std::function<void(pif_head*)>& reader) {
    int result = 0, status = 0;
    const bool returned = vfuzz::guarded(
        [&] {
          pif_head h;
          pif_init_head(&h);
          h.unit = 7;
          char mode[] = "r";
          pif_open(file->name(), &h.unit, mode);
          if (pif_read_gh(&h) == 1) {
            h.current_image = image;
            if (pif_read_dh(&h) == 0) reader(&h);
          }
          pif_close(&h);
          return 0;
        },
        &result, &status);
    if (!returned) vfuzz::check_library_exit(status, out->text());
    return returned;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::Scratch& file = vfuzz::input_file(".pif", data, size);
  vfuzz::Capture out;
  Session s{&file, &out};

  // What the headers say, as a caller learns it before allocating.
  pif_head rec;
  memset(&rec, 0, sizeof rec);
  if (!s.run(1, [&](pif_head* h) { rec = *h; })) return 0;
  const int nx = rec.nx, ny = rec.ny, nz = rec.nz;
  const int count = rec.image_count;
  const int last_image = std::max(1, count);

  for (int bin = 1; bin <= 2; ++bin) {
    const int wx = bin == 1 ? nx : binned(nx);
    const int wy = bin == 1 ? ny : binned(ny);
    const int wz = bin == 1 ? nz : binned(nz);
    if (!fits(wx, wy, 1)) continue;
    const size_t plane = static_cast<size_t>(wx) * wy;

    for (int image : {1, last_image}) {
      s.run(image, [&](pif_head* h) {
        std::vector<short> o(plane);
        int x = wx, y = wy, k = image;
        pif_read_imgi1(h, o.data(), &x, &y, &k);
      });
      s.run(image, [&](pif_head* h) {
        std::vector<float> o(plane);
        int x = wx, y = wy, k = image;
        pif_read_imgi4(h, o.data(), &x, &y, &k);
      });
    }
    // The caller-driven readers, at the first sample of image 1.
    s.run(1, [&](pif_head* h) {
      std::vector<short> o(plane);
      int unit = h->unit, pos = h->data_position, x = nx, y = ny, c = 1, b = bin;
      pif_read_byteshort_image(&unit, o.data(), &pos, &x, &y, &c, &b);
    });
    s.run(1, [&](pif_head* h) {
      std::vector<float> o(plane);
      int unit = h->unit, pos = h->data_position, x = nx, y = ny, c = 1, b = bin;
      float scale = h->scale;
      pif_read_float_image(&unit, o.data(), &pos, &x, &y, &c, &b, &scale);
    });

    if (fits(wx, wy, wz)) {
      const size_t all = plane * static_cast<size_t>(wz);
      s.run(1, [&](pif_head* h) {
        std::vector<float> o(all);
        int x = wx, y = wy, z = wz;
        pif_read_wmapi2(h, o.data(), &x, &y, &z);
      });
      s.run(1, [&](pif_head* h) {
        std::vector<float> o(all);
        int x = wx, y = wy, z = wz;
        pif_read_wmapi4(h, o.data(), &x, &y, &z);
      });
    }
    // Section ranges, in both orders, and single sections.
    const int top = std::max(1, nz);
    for (const auto& range : {std::make_pair(1, top), std::make_pair(top, 1),
                              std::make_pair(top, top)}) {
      const int sections = std::abs(range.second - range.first) + 1;
      if (!fits(wx, wy, sections)) continue;
      const size_t all = plane * static_cast<size_t>(sections);
      s.run(1, [&](pif_head* h) {
        std::vector<float> o(all);
        int first = range.first, last = range.second, x = wx, y = wy,
            z = sections;
        pif_read_mapi2(h, o.data(), &first, &last, &x, &y, &z);
      });
      s.run(1, [&](pif_head* h) {
        std::vector<float> o(all);
        int first = range.first, last = range.second, x = wx, y = wy;
        pif_read_mapi4_(h, o.data(), &first, &last, &x, &y);
      });
    }
    for (int section : {1, top}) {
      s.run(1, [&](pif_head* h) {
        std::vector<float> o(plane);
        int x = wx, y = wy, k = section;
        pif_read_seci4(h, o.data(), &x, &y, &k);
      });
    }
  }

  if (fits(nx, ny, 1)) {
    const size_t plane = static_cast<size_t>(nx) * ny;
    for (int image : {1, last_image}) {
      s.run(image, [&](pif_head* h) {
        // The box has the sizes of the record as its data header left it.
        if (!fits(h->nx, h->ny, 1)) return;
        std::vector<float> o(static_cast<size_t>(h->nx) * h->ny);
        pif_read_boxi4(h, o.data());
      });
      s.run(image, [&](pif_head* h) {
        std::vector<short> o(plane);
        int pos = h->data_position, a = nx, b = ny, c = 1;
        pif_read_short_image(h, o.data(), &pos, &a, &b, &c);
      });
    }
  }
  return 0;
}
