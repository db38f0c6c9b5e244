#include "measure/alignment_tone.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/localize_qt.h"
#include "measure/tone_pitch.h"

namespace dravion {

namespace {

constexpr double kGlideSeconds = 0.06;    // pitch time constant: a glide, not a jump
constexpr double kFadeSeconds = 0.012;    // loudness time constant: no clicks at on/off
constexpr double kLoudness = 0.25;        // of full scale
constexpr int kBufferMicroseconds = 80000;
constexpr int kReleaseMs = 200;           // after the fade-out has left the buffer

}  // namespace

// The sine as a sequential device the audio sink pulls from. The pitch and the loudness
// glide towards their targets sample by sample and the phase runs on, so changes never
// jump. The targets are atomics: the sink reads on whatever thread its backend uses.
class ToneGenerator : public QIODevice {
 public:
  ToneGenerator(const QAudioFormat& format, double startHz, QObject* parent)
      : QIODevice(parent), format_(format), hz_(startHz), targetHz_(startHz) {
    const double rate = std::max(1, format.sampleRate());
    glide_ = 1.0 - std::exp(-1.0 / (kGlideSeconds * rate));
    fade_ = 1.0 - std::exp(-1.0 / (kFadeSeconds * rate));
  }

  void SetTargetHz(double hz) { targetHz_.store(hz, std::memory_order_relaxed); }
  void SetTargetAmplitude(double a) { targetAmplitude_.store(a, std::memory_order_relaxed); }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 1 << 16; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const int channels = std::max(1, format_.channelCount());
    const int bytesPerSample = format_.bytesPerSample();
    const qint64 frameBytes = qint64(bytesPerSample) * channels;
    if (frameBytes <= 0) return 0;
    const qint64 frames = maxSize / frameBytes;
    const double rate = std::max(1, format_.sampleRate());
    const double targetHz = targetHz_.load(std::memory_order_relaxed);
    const double targetAmplitude = targetAmplitude_.load(std::memory_order_relaxed);
    char* out = data;
    for (qint64 f = 0; f < frames; ++f) {
      hz_ += (targetHz - hz_) * glide_;
      amplitude_ += (targetAmplitude - amplitude_) * fade_;
      phase_ += 2 * std::numbers::pi * hz_ / rate;
      if (phase_ >= 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
      const double v = amplitude_ * std::sin(phase_);
      for (int c = 0; c < channels; ++c) {
        switch (format_.sampleFormat()) {
          case QAudioFormat::UInt8:
            *reinterpret_cast<quint8*>(out) = quint8(std::lround(128 + 127 * v));
            break;
          case QAudioFormat::Int16: {
            const qint16 s = qint16(std::lround(32767 * v));
            std::memcpy(out, &s, sizeof s);
            break;
          }
          case QAudioFormat::Int32: {
            const qint32 s = qint32(std::lround(2147483647.0 * v));
            std::memcpy(out, &s, sizeof s);
            break;
          }
          case QAudioFormat::Float: {
            const float s = float(v);
            std::memcpy(out, &s, sizeof s);
            break;
          }
          default:
            std::memset(out, 0, size_t(bytesPerSample));
            break;
        }
        out += bytesPerSample;
      }
    }
    return frames * frameBytes;
  }

  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QAudioFormat format_;
  double glide_ = 0, fade_ = 0;
  double hz_, phase_ = 0, amplitude_ = 0;
  std::atomic<double> targetHz_;
  std::atomic<double> targetAmplitude_{0.0};
};

AlignmentTone::AlignmentTone(QObject* parent)
    : AlignmentTone([] { return QMediaDevices::defaultAudioOutput(); }, parent) {}

AlignmentTone::AlignmentTone(std::function<QAudioDevice()> findOutput, QObject* parent)
    : QObject(parent), targetHz_(kToneMinHz), findOutput_(std::move(findOutput)) {}

AlignmentTone::~AlignmentTone() { ReleaseSink(); }

bool& AlignmentTone::DryOutput() {
  static bool dry = false;
  return dry;
}

void AlignmentTone::SetOn(bool on) {
  if (on == on_) return;
  on_ = on;
  if (on_)
    Start();
  else
    Stop();
}

void AlignmentTone::SetSource(Source s) {
  source_ = s;
  ApplyTarget();
}

void AlignmentTone::Feed(double level, double levelMin, double levelMax, std::optional<double> merDb) {
  lastLevel_ = level;
  lastMin_ = levelMin;
  lastMax_ = levelMax;
  lastMer_ = merDb;
  fed_ = true;
  ApplyTarget();
}

void AlignmentTone::Silence() {
  fed_ = false;
  lastMer_.reset();
  ApplyTarget();
}

bool AlignmentTone::ShouldSound() const {
  // A lost lock while following the MER is silence: the installer hears that the signal
  // is gone instead of a pitch that says nothing.
  return on_ && fed_ && (source_ == Source::kLevel || lastMer_.has_value());
}

void AlignmentTone::ApplyTarget() {
  if (!fed_) {
    targetHz_ = kToneMinHz;
  } else if (source_ == Source::kLevel) {
    targetHz_ = TonePitchHz(lastLevel_, lastMin_, lastMax_);
  } else {
    targetHz_ = lastMer_ ? MerPitchHz(*lastMer_) : kToneMinHz;
  }
  amplitude_ = generator_ && ShouldSound() ? kLoudness : 0.0;
  if (generator_) {
    // Silence keeps the pitch where it was: the next reading glides from there.
    if (ShouldSound()) generator_->SetTargetHz(targetHz_);
    generator_->SetTargetAmplitude(amplitude_);
  }
}

void AlignmentTone::Start() {
  if (unavailable_) return;
  ++stopGeneration_;  // a fade-out still pending is void: the tone goes on
  if (generator_) {
    ApplyTarget();
    return;
  }
  if (DryOutput()) {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    generator_ = new ToneGenerator(format, targetHz_, this);
    generator_->open(QIODevice::ReadOnly);
    ApplyTarget();
    return;
  }
  const QAudioDevice device = findOutput_ ? findOutput_() : QAudioDevice();
  if (device.isNull()) {
    MarkUnavailable(Tr(407));
    return;
  }
  QAudioFormat format;
  format.setSampleRate(48000);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) format = device.preferredFormat();
  if (!format.isValid()) {
    MarkUnavailable(Tr(408));
    return;
  }
  generator_ = new ToneGenerator(format, targetHz_, this);
  generator_->open(QIODevice::ReadOnly);
  ApplyTarget();
  sink_ = new QAudioSink(device, format, this);
  sink_->setBufferSize(format.bytesForDuration(kBufferMicroseconds));
  connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (!sink_ || state != QAudio::StoppedState) return;
    if (sink_->error() != QAudio::NoError) {
      ReleaseSink();
      MarkUnavailable(Tr(408));
    }
  });
  sink_->start(generator_);
  if (sink_ && sink_->error() != QAudio::NoError) {
    ReleaseSink();
    MarkUnavailable(Tr(408));
  }
}

void AlignmentTone::Stop() {
  if (!generator_) return;
  ApplyTarget();  // off: silence
  if (!sink_) {
    ReleaseSink();
    return;
  }
  // Fade out, then let the buffered silence play before the sink goes.
  const int generation = ++stopGeneration_;
  QTimer::singleShot(kReleaseMs, this, [this, generation] {
    if (generation == stopGeneration_ && !on_) ReleaseSink();
  });
}

// The sink may be the sender of the signal that got us here: it and its source go once
// control is back in the event loop (or with this object, their parent).
void AlignmentTone::ReleaseSink() {
  if (sink_) {
    QAudioSink* sink = sink_;
    sink_ = nullptr;
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
  }
  if (generator_) {
    generator_->close();
    generator_->deleteLater();
    generator_ = nullptr;
  }
  amplitude_ = 0;
}

void AlignmentTone::MarkUnavailable(const QString& message) {
  if (unavailable_) return;
  unavailable_ = true;
  emit Unavailable(message);
}

}  // namespace dravion
