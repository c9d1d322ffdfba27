#pragma once
// Changes of the queue's lines as the broker makes them (lines join at the
// end; one goes from anywhere; all go at once), each with the lines a view
// must show after it: for testing a window's queue box against.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "broker/queue_lines.hpp"

namespace lumetra::testing {

struct QueueLinesStep {
  QueueLinesChange change;
  std::vector<std::string> lines_after;
};

/// `steps` changes from an empty box, drawn from `seed`. Lines differ in
/// length, some are empty.
inline std::vector<QueueLinesStep> QueueLinesScript(unsigned seed, int steps) {
  std::mt19937 random(seed);
  std::vector<QueueLinesStep> script;
  std::vector<uint64_t> numbers;
  std::vector<std::string> lines;
  uint64_t last = 0;
  for (int step = 0; step < steps; ++step) {
    const std::vector<uint64_t> before = numbers;
    const uint64_t known = last;
    std::vector<std::string> added;
    const unsigned kind = random() % 10;
    if (kind == 0) {
      numbers.clear();
      lines.clear();
    } else if (kind <= 3 && !numbers.empty()) {
      const size_t gone = random() % numbers.size();
      numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(gone));
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(gone));
    }
    for (unsigned n = kind >= 4 ? 1 + random() % 3 : 0; n > 0; --n) {
      numbers.push_back(++last);
      std::string line = last % 7 == 0 ? "" : "http://127.0.0.1/d?" + std::to_string(last) + "#";
      line.append(random() % 40, static_cast<char>('a' + last % 26));
      added.push_back(line);
      lines.push_back(line);
    }
    script.push_back({QueueLinesBetween(before, numbers, known, std::move(added)), lines});
  }
  return script;
}

}  // namespace lumetra::testing
