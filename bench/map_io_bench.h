// A 256^3 map in a scratch folder, written and read back through the entry
// points of the map library (header first, as the program reads a map).
#ifndef MAP_IO_BENCH_H
#define MAP_IO_BENCH_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ferupIO.h"

namespace mapbench {

constexpr int kN = 256;

// The map's samples and the folder its files go in; the files named through
// path() are removed with the folder at exit.
class Scratch {
 public:
  explicit Scratch(const char* tag) {
    std::string tmpl = std::string("/tmp/") + tag + "-XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    data.resize(static_cast<size_t>(kN) * kN * kN);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = std::sin(static_cast<float>(i) * 0.001f) * 37.5f;
    }
  }
  ~Scratch() {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path(const std::string& file) {
    const std::string p = dir_ + "/" + file;
    bool known = false;
    for (const std::string& f : files_) known = known || f == p;
    if (!known) files_.push_back(p);
    return p;
  }

  std::vector<float> data;

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// Writes the map in format fmt; the entry point's result.
inline int write_map(const std::string& path, char fmt,
                     std::vector<float>& data) {
  std::string name = path;
  int n = kN, verbose = 0;
  float pixel = 1.5f;
  return write_map_(name.data(), &fmt, &n, &n, &n, data.data(), &verbose,
                    &pixel);
}

// Reads the header, then the map; false when either fails.
inline bool read_map(const std::string& path, char fmt,
                     std::vector<float>* back) {
  std::string name = path;
  ImgHead h;
  int n = kN, verbose = 0;
  return read_img_header(name.data(), &fmt, 1, &h) == 0 &&
         read_map_(name.data(), &fmt, &n, &n, &n, back->data(), &verbose) == 0;
}

}  // namespace mapbench

#endif  // MAP_IO_BENCH_H
