// Timing our code beside its peer: the two are called alternately, call by call, in one loop.
//
// On a shared machine the load from other processes changes from one moment to the next; timed
// in separate runs, the same call once printed ratios from 0.75 to 1.50. Calls timed right after
// each other meet the same load, so their ratio holds still. Each round times one call of each,
// the order swapped every round so that neither always runs second on a warm cache; the reported
// ratio is the median of the rounds' ratios, beside the median time of each.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct PairResult {
  std::string name;    // what is compared, as the summary prints it
  std::string target;  // the ratio aimed at, e.g. "<= 1.2"; empty for none
  double oursUs = 0;   // median time of one call of ours
  double peerUs = 0;   // median time of one call of the peer
  double ratio = 0;    // median of ours / peer over the rounds
  std::size_t rounds = 0;
};

inline std::vector<PairResult>& PairResults() {
  static std::vector<PairResult> results;
  return results;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Runs the benchmark loop of `state`, one round per iteration, and records the result under
// `name` (a later run of the same name, as the library makes while it finds the iteration
// count, replaces an earlier one).
template <class Ours, class Peer>
void TimePair(benchmark::State& state, const std::string& name, const std::string& target, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> oursUs, peerUs, ratios;
  auto time = [](auto& call) {
    const auto start = Clock::now();
    call();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  std::size_t round = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (round++ % 2 == 0) {
      a = time(ours);
      b = time(peer);
    } else {
      b = time(peer);
      a = time(ours);
    }
    oursUs.push_back(a);
    peerUs.push_back(b);
    if (b > 0) ratios.push_back(a / b);
  }
  PairResult r{name, target, Median(oursUs), Median(peerUs), Median(ratios), oursUs.size()};
  state.counters["ours_us"] = r.oursUs;
  state.counters["peer_us"] = r.peerUs;
  state.counters["ratio"] = r.ratio;
  auto& all = PairResults();
  auto same = std::find_if(all.begin(), all.end(), [&](const PairResult& p) { return p.name == name; });
  if (same != all.end()) {
    *same = std::move(r);
  } else {
    all.push_back(std::move(r));
  }
}

// The summary: one line for each pair, in the order they first ran.
inline void PrintPairs(const char* title) {
  std::printf("\n%s (median of rounds; ours and its peer timed alternately, call by call):\n", title);
  for (const PairResult& r : PairResults()) {
    std::printf("  %-50s %6.2f   (ours %9.1f us, peer %9.1f us, %zu rounds)%s%s\n", r.name.c_str(), r.ratio, r.oursUs,
                r.peerUs, r.rounds, r.target.empty() ? "" : "  target ", r.target.c_str());
  }
}

}  // namespace bench
