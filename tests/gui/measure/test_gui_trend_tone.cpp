// The trend strip (what it keeps, marks and says) and the alignment tone without an
// audio output: one Unavailable message, then silence, and no call ever crashes.
#include <QMediaDevices>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include "measure/alignment_tone.h"
#include "measure/tone_pitch.h"
#include "measure/trend_strip.h"

using namespace dravion;

class TrendToneTest : public QObject {
  Q_OBJECT

 private slots:
  void stripKeepsTwoMinutesAndSaysCurrentAndPeak() {
    TrendStrip strip;
    strip.resize(300, 90);
    strip.show();
    QCOMPARE(strip.accessibleName(), QStringLiteral("Тренд уровня и MER за 2 минуты"));
    QCOMPARE(strip.accessibleDescription(), QStringLiteral("нет данных"));

    strip.SetLevelRange(40, 120, QStringLiteral("дБмкВ"));
    // A sweep across the satellite: up to 81.3 at 20 s, down again, lock lost at the end.
    const double levels[] = {60, 70, 81.3, 75, 66};
    for (int i = 0; i < 5; ++i) {
      std::optional<double> mer;
      if (i < 4) mer = 3.0 + i * 2.25;
      strip.AddSample(i * 10000, levels[i], mer);
    }
    QCOMPARE(strip.accessibleDescription(),
             QStringLiteral("Уровень, дБмкВ: 66.0, пик 81.3; MER, дБ: нет захвата, пик 9.8"));
    QCOMPARE(strip.toolTip(), strip.accessibleDescription());

    // The strip draws something where the level line runs (not only background).
    const QImage img = strip.grab().toImage();
    int coloured = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        coloured += c.saturation() > 100;
      }
    QVERIFY(coloured > 50);

    // Two minutes on, the early samples are gone (30 s is exactly two minutes back and
    // stays); the peak stays.
    strip.AddSample(150000, 64.0, 2.0);
    QCOMPARE(strip.Trend().Samples().size(), 3u);
    QCOMPARE(strip.Trend().Samples().front().msecs, 30000);
    QVERIFY(strip.accessibleDescription().contains(QStringLiteral("пик 81.3")));

    // "Сброс".
    strip.Clear();
    QCOMPARE(strip.accessibleDescription(), QStringLiteral("нет данных"));
    strip.AddSample(160000, -55.0, std::nullopt);
    strip.SetLevelRange(-70, 10, QStringLiteral("дБм"));
    QCOMPARE(strip.accessibleDescription(), QStringLiteral("Уровень, дБм: -55.0, пик -55.0; MER, дБ: нет захвата"));
    strip.resize(3, 3);  // too small to draw: no crash
    strip.grab();
  }

  void withoutAnOutputTheToneSaysSoOnceAndStaysSilent() {
    AlignmentTone tone([] { return QAudioDevice(); });
    QSignalSpy unavailable(&tone, &AlignmentTone::Unavailable);
    QVERIFY(!tone.IsOn());
    tone.Feed(80, 40, 120, 6.0);  // feeding while off is fine
    QCOMPARE(unavailable.count(), 0);  // nothing said before the tone is asked for

    tone.SetOn(true);
    QCOMPARE(unavailable.count(), 1);
    QCOMPARE(unavailable.first().first().toString(),
             QStringLiteral("Нет устройства вывода звука: тон наведения отключен."));
    QVERIFY(tone.IsUnavailable());
    QVERIFY(!tone.IsPlaying());

    // Everything else goes on without sound and without a second message.
    for (int i = 0; i < 50; ++i) {
      tone.SetSource(i % 2 ? AlignmentTone::Source::kMer : AlignmentTone::Source::kLevel);
      tone.Feed(40 + i * 2, 40, 120, i % 3 ? std::optional<double>(i * 0.5) : std::nullopt);
      tone.SetOn(i % 4 != 0);
    }
    QCOMPARE(unavailable.count(), 1);
    QVERIFY(!tone.IsPlaying());
  }

  void pitchFollowsTheChosenSource() {
    AlignmentTone tone([] { return QAudioDevice(); });
    QCOMPARE(tone.TargetHz(), kToneMinHz);
    tone.Feed(80, 40, 120, 15.0);
    QCOMPARE(tone.TargetHz(), TonePitchHz(80, 40, 120));
    tone.SetSource(AlignmentTone::Source::kMer);
    QCOMPARE(tone.TargetHz(), TonePitchHz(15.0, AlignmentTone::kMerMinDb, AlignmentTone::kMerMaxDb));
    tone.Feed(80, 40, 120, std::nullopt);  // lock lost: the lowest pitch
    QCOMPARE(tone.TargetHz(), kToneMinHz);
    tone.SetSource(AlignmentTone::Source::kLevel);
    tone.Feed(-20, -70, 10, std::nullopt);
    QCOMPARE(tone.TargetHz(), TonePitchHz(-20, -70, 10));
    tone.Feed(500, 40, 120, std::nullopt);  // clamped
    QCOMPARE(tone.TargetHz(), kToneMaxHz);
  }

  // With the MER scale the meter reports (up to 25.5 dB), MER figures above 20 dB still
  // move the pitch.
  void merAbove20DbStillMovesThePitch() {
    AlignmentTone tone([] { return QAudioDevice(); });
    tone.SetSource(AlignmentTone::Source::kMer);
    double last = 0;
    for (double mer : {19.0, 20.5, 22.0, 24.0, 25.5}) {
      tone.Feed(80, 40, 120, mer);
      QVERIFY2(tone.TargetHz() > last, qPrintable(QString::number(mer)));
      last = tone.TargetHz();
    }
    QCOMPARE(tone.TargetHz(), kToneMaxHz);
  }

  // Whether the tone is heard: only when on and fed a reading with a figure to follow.
  // Silence (stop, failure) and a lost lock under the MER are silent, never the last
  // pitch; the next reading brings it back. Watched on a tone without a sound card.
  void soundsOnlyWithAFreshReading() {
    AlignmentTone::DryOutput() = true;
    AlignmentTone tone([] { return QAudioDevice(); });
    QVERIFY(!tone.IsSounding());
    tone.SetOn(true);
    QVERIFY(!tone.IsUnavailable());
    QVERIFY(!tone.IsSounding());  // on, but nothing measured yet
    struct Step {
      const char* what;
      std::function<void()> act;
      bool sounding;
    };
    const Step steps[] = {
        {"a reading", [&] { tone.Feed(80, 40, 120, 12.0); }, true},
        {"stopped", [&] { tone.Silence(); }, false},
        {"switched off and on while stopped", [&] { tone.SetOn(false); tone.SetOn(true); }, false},
        {"the next reading", [&] { tone.Feed(81, 40, 120, 12.5); }, true},
        {"MER chosen", [&] { tone.SetSource(AlignmentTone::Source::kMer); }, true},
        {"lock lost under the MER", [&] { tone.Feed(60, 40, 120, std::nullopt); }, false},
        {"level chosen: a level without lock is a reading", [&] { tone.SetSource(AlignmentTone::Source::kLevel); }, true},
        {"failed", [&] { tone.Silence(); }, false},
        {"MER chosen while silent", [&] { tone.SetSource(AlignmentTone::Source::kMer); }, false},
        {"locked again", [&] { tone.Feed(82, 40, 120, 13.0); }, true},
        {"switched off", [&] { tone.SetOn(false); }, false},
        {"a reading while off", [&] { tone.Feed(82, 40, 120, 13.0); }, false},
    };
    for (const Step& s : steps) {
      s.act();
      QVERIFY2(tone.IsSounding() == s.sounding, s.what);
    }
    AlignmentTone::DryOutput() = false;
  }

  void theSystemOutputNeverCrashes() {
    // Whatever this machine has: either it plays, or it says once that it cannot.
    AlignmentTone tone;
    QSignalSpy unavailable(&tone, &AlignmentTone::Unavailable);
    tone.SetOn(true);
    for (int i = 0; i < 20; ++i) tone.Feed(40 + i * 4, 40, 120, i * 0.8);
    tone.SetOn(false);
    tone.SetOn(true);
    tone.SetOn(false);
    QVERIFY(unavailable.count() <= 1);
    QCOMPARE(unavailable.count() == 1, tone.IsUnavailable());
    if (QMediaDevices::defaultAudioOutput().isNull()) QCOMPARE(unavailable.count(), 1);
  }
};

QTEST_MAIN(TrendToneTest)
#include "test_gui_trend_tone.moc"
