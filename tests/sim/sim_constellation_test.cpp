// The simulated meter's constellation samples: the points of the modulation found, spread
// by the carrier-to-noise ratio, as the constellation window shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "sim/sim_records.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

using test::Ask;

constexpr double kPi = 3.14159265358979;

struct Iq {
  double i, q;
  double Radius() const { return std::hypot(i, q); }
  double Angle() const { return std::atan2(q, i); }
};

// A VX-30 tuned to one DVB-S2 carrier of modulation code `mod` (1 QPSK .. 4 32APSK, code
// rate position 0), `lossDb` weaker than it is built.
struct Tuned {
  std::shared_ptr<SimMeter> meter;
  std::vector<Iq> samples;
  int cnTenths = 0;
  bool locked = false;
};

Tuned Measure(int mod, double lossDb, int bursts = 4) {
  Tuned t;
  t.meter = std::make_shared<SimMeter>(kVariantVX30, false, 11);
  SimLnb p;
  p.name = "Universal";
  p.conv[0] = {9750, 10600, 1, 1, 1};
  t.meter->SetLnbProfile(0, EncodeLnbProfile(p));
  Satellite s;
  s.name = "Test";
  s.posDegrees = 13;
  s.band = 1;
  s.transponders = {{11500, 1, static_cast<uint8_t>(mod << 5), 27500}};
  t.meter->SetSatellite(0, EncodeSatellite(s, 0));
  t.meter->SetPresets(0, 0, 1);
  t.meter->SetSignalLossDb(lossDb);
  Tuning fe;
  fe.ifMHz = 11500 - 9750;
  fe.symbolRate = 27500;
  fe.polarisation = 1;
  const auto block = EncodeTuning(fe);
  Bytes set{0x50};
  set.insert(set.end(), block.begin(), block.end());
  Ask(*t.meter, set);
  for (int k = 0; k < bursts; ++k) {
    const auto v = Ask(*t.meter, {0x65, 2, 255, 0});
    if (!v || v->data.size() != 57u + 2 * 255) return t;
    t.locked = (v->data[2] & 0x02) != 0;
    t.cnTenths = v->data[4 + 15];
    for (int n = 0; n < 255; ++n)
      t.samples.push_back({double(static_cast<int8_t>(v->data[57 + 2 * n])),
                           double(static_cast<int8_t>(v->data[58 + 2 * n]))});
  }
  return t;
}

// Samples whose angle lies within `tol` radians of one of `points` equally spaced angles
// starting at `phase`, and how many of those angles got samples.
std::pair<double, int> AngleFit(const std::vector<Iq>& s, int points, double phase, double tol) {
  std::vector<int> hits(points, 0);
  int near = 0;
  for (const Iq& x : s) {
    const double step = 2 * kPi / points;
    double a = std::fmod(x.Angle() - phase + 4 * kPi, 2 * kPi);
    const int k = static_cast<int>(std::lround(a / step)) % points;
    if (std::fabs(a - std::lround(a / step) * step) <= tol) {
      ++near;
      ++hits[k];
    }
  }
  return {double(near) / s.size(), int(std::count_if(hits.begin(), hits.end(), [](int h) { return h > 0; }))};
}

// Share of samples whose radius lies within `tol` of one of `radii`, and the rings hit.
std::pair<double, int> RingFit(const std::vector<Iq>& s, const std::vector<double>& radii, double tol) {
  std::vector<int> hits(radii.size(), 0);
  int near = 0;
  for (const Iq& x : s) {
    for (size_t k = 0; k < radii.size(); ++k)
      if (std::fabs(x.Radius() - radii[k]) <= tol) {
        ++near;
        ++hits[k];
        break;
      }
  }
  return {double(near) / s.size(), int(std::count_if(hits.begin(), hits.end(), [](int h) { return h > 0; }))};
}

// Root-mean-square distance of the QPSK samples from their nearest ideal point.
double QpskSpread(const std::vector<Iq>& s) {
  const double a = 90 / std::sqrt(2.0);
  double sum = 0;
  for (const Iq& x : s) {
    const double di = std::fabs(x.i) - a, dq = std::fabs(x.q) - a;
    sum += di * di + dq * dq;
  }
  return std::sqrt(sum / s.size());
}

TEST(SimConstellation, SamplesClusterOnTheModulationsPoints) {
  // A strong carrier (good C/N): the clouds are tight.
  {
    const Tuned t = Measure(1, -8);
    ASSERT_TRUE(t.locked);
    const auto [share, clouds] = AngleFit(t.samples, 4, kPi / 4, 0.25);
    EXPECT_GT(share, 0.95) << "QPSK";
    EXPECT_EQ(clouds, 4) << "QPSK: four clouds";
    EXPECT_GT(RingFit(t.samples, {90}, 15).first, 0.95);
  }
  {
    const Tuned t = Measure(2, -8);
    ASSERT_TRUE(t.locked);
    const auto [share, clouds] = AngleFit(t.samples, 8, 0, 0.18);
    EXPECT_GT(share, 0.9) << "8PSK";
    EXPECT_EQ(clouds, 8) << "8PSK: eight clouds";
  }
  {
    const Tuned t = Measure(3, -8);
    ASSERT_TRUE(t.locked);
    const auto [share, rings] = RingFit(t.samples, {0.38 * 90, 90}, 12);
    EXPECT_GT(share, 0.9) << "16APSK";
    EXPECT_EQ(rings, 2) << "16APSK: two rings";
    // Nothing in the gap between the rings.
    EXPECT_LT(RingFit(t.samples, {62}, 8).first, 0.05);
  }
  {
    const Tuned t = Measure(4, -8);
    ASSERT_TRUE(t.locked);
    const auto [share, rings] = RingFit(t.samples, {0.28 * 90, 0.64 * 90, 90}, 10);
    EXPECT_GT(share, 0.85) << "32APSK";
    EXPECT_EQ(rings, 3) << "32APSK: three rings";
  }
}

TEST(SimConstellation, PoorCarrierToNoiseSmearsTheClouds) {
  const Tuned good = Measure(1, -8);
  const Tuned poor = Measure(1, 12);  // still above what QPSK 1/4 needs
  ASSERT_TRUE(good.locked);
  ASSERT_TRUE(poor.locked);
  EXPECT_GT(good.cnTenths, poor.cnTenths + 100);
  const double tight = QpskSpread(good.samples), smeared = QpskSpread(poor.samples);
  EXPECT_LT(tight, 12);
  EXPECT_GT(smeared, 2 * tight);
}

TEST(SimConstellation, NoLockGivesOneNoiseCloudAroundTheCentre) {
  const Tuned t = Measure(4, 30);  // far below what 32APSK needs
  ASSERT_FALSE(t.locked);
  ASSERT_FALSE(t.samples.empty());
  double mi = 0, mq = 0;
  for (const Iq& x : t.samples) {
    mi += x.i / t.samples.size();
    mq += x.q / t.samples.size();
  }
  EXPECT_LT(std::fabs(mi), 8);
  EXPECT_LT(std::fabs(mq), 8);
  EXPECT_LT(AngleFit(t.samples, 4, kPi / 4, 0.25).first, 0.7);
}

}  // namespace
}  // namespace dravion::sim
