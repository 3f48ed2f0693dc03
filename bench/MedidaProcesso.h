// What the benchmarks read of a whole process's run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// "Maximum resident set size (kbytes): N" of /usr/bin/time -v's report in
// the file `report`; 0 when there is none.
inline long MaxResidentKilobytes(const std::string& report) {
  std::FILE* f = std::fopen(report.c_str(), "r");
  if (!f) return 0;
  char line[512];
  long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (const char* at = std::strstr(line, "Maximum resident set size (kbytes):")) kb = std::atol(at + 35);
  }
  std::fclose(f);
  return kb;
}
