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

QT_BEGIN_NAMESPACE
class QAudioSink;
QT_END_NAMESPACE

namespace dravion {

class ToneGenerator;

class AlignmentTone : public QObject {
  Q_OBJECT

 public:
  enum class Source { kLevel, kMer };

  // The MER scale the tone maps onto its pitch range, in dB.
  static constexpr double kMerMinDb = 0.0;
  static constexpr double kMerMaxDb = 20.0;

  explicit AlignmentTone(QObject* parent = nullptr);
  // With another way to find the output (tests: none); the default asks QMediaDevices for
  // the default audio output each time the tone is switched on.
  AlignmentTone(std::function<QAudioDevice()> findOutput, QObject* parent = nullptr);
  ~AlignmentTone() override;

  void SetOn(bool on);
  bool IsOn() const { return on_; }
  void SetSource(Source s);
  Source GetSource() const { return source_; }

  // The latest level on its scale and the MER (empty while not locked: the tone then
  // sits at its lowest pitch when it follows the MER).
  void Feed(double level, double levelMin, double levelMax, std::optional<double> merDb);

  // The pitch the tone is heading for.
  double TargetHz() const { return targetHz_; }
  // True once the output was found missing or failed; the tone stays silent then.
  bool IsUnavailable() const { return unavailable_; }
  // True while sound is going out.
  bool IsPlaying() const { return sink_ != nullptr; }

 signals:
  // Emitted once, when there is no audio output (or it fails).
  void Unavailable(const QString& message);

 private:
  void Start();
  void Stop();
  void ReleaseSink();
  void MarkUnavailable(const QString& message);
  void ApplyTarget();

  bool on_ = false;
  Source source_ = Source::kLevel;
  bool unavailable_ = false;
  double targetHz_ = 0;
  double lastLevel_ = 0, lastMin_ = 0, lastMax_ = 1;
  std::optional<double> lastMer_;
  bool fed_ = false;
  std::function<QAudioDevice()> findOutput_;
  QAudioSink* sink_ = nullptr;
  int stopGeneration_ = 0;  // a pending fade-out release is void once the tone restarts
  ToneGenerator* generator_ = nullptr;
};

}  // namespace dravion
