// The alignment tone: a sine whose pitch follows the level or the MER (the user's
// choice), so the installer can turn the dish without looking at the screen. The sound
// goes out through the default audio output; the pitch glides to each new value and
// the phase runs on across changes, so there are no clicks. Everything runs on the
// interface thread (the audio sink pulls from a device object living there).
// Without an audio output the tone says so once through Unavailable and does nothing
// else; the window works on.
#pragma once
#include <QAudioDevice>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "measure/tone_pitch.h"

QT_BEGIN_NAMESPACE
class QAudioSink;
QT_END_NAMESPACE

namespace dravion {

class ToneGenerator;

class AlignmentTone : public QObject {
  Q_OBJECT

 public:
  enum class Source { kLevel, kMer };

  // The MER scale the tone maps onto its pitch range, in dB: all the meter reports.
  static constexpr double kMerMinDb = kMerScaleMinDb;
  static constexpr double kMerMaxDb = kMerScaleMaxDb;

  explicit AlignmentTone(QObject* parent = nullptr);
  // With another way to find the output (tests: none); the default asks QMediaDevices for
  // the default audio output each time the tone is switched on.
  AlignmentTone(std::function<QAudioDevice()> findOutput, QObject* parent = nullptr);
  ~AlignmentTone() override;

  // Tests: tones made while this is set run their generator without any audio output, so
  // that whether they sound can be watched where no sound card is.
  static bool& DryOutput();

  // The user's choice (the window's check box).
  void SetOn(bool on);
  bool IsOn() const { return on_; }
  void SetSource(Source s);
  Source GetSource() const { return source_; }

  // The latest reading: the level on its scale and the MER (empty while not locked). A
  // reading makes the tone sound (when it is on) at the pitch of the chosen figure; with
  // the MER chosen and no lock the tone is silent, never the last locked pitch.
  void Feed(double level, double levelMin, double levelMax, std::optional<double> merDb);
  // No reading any more (measuring stopped, paused or failed, the window closes): silence
  // until the next Feed. The user's choice stays.
  void Silence();

  // The pitch the tone is heading for.
  double TargetHz() const { return targetHz_; }
  // True once the output was found missing or failed; the tone stays silent then.
  bool IsUnavailable() const { return unavailable_; }
  // True while an output is open (sound or the silence between readings goes out).
  bool IsPlaying() const { return sink_ != nullptr; }
  // True while the tone is heard: on, with an output, a fresh reading and a figure to
  // follow.
  bool IsSounding() const { return generator_ != nullptr && amplitude_ > 0; }

 signals:
  // Emitted once, when there is no audio output (or it fails).
  void Unavailable(const QString& message);

 private:
  void Start();
  void Stop();
  void ReleaseSink();
  void MarkUnavailable(const QString& message);
  // Pitch and loudness from the state; the generator follows.
  void ApplyTarget();
  bool ShouldSound() const;

  bool on_ = false;
  Source source_ = Source::kLevel;
  bool unavailable_ = false;
  double targetHz_ = 0;
  double lastLevel_ = 0, lastMin_ = 0, lastMax_ = 1;
  std::optional<double> lastMer_;
  bool fed_ = false;  // a reading came since the last Silence
  double amplitude_ = 0;  // the loudness the generator is heading for
  std::function<QAudioDevice()> findOutput_;
  QAudioSink* sink_ = nullptr;
  int stopGeneration_ = 0;  // a pending fade-out release is void once the tone restarts
  ToneGenerator* generator_ = nullptr;
};

}  // namespace dravion
