// Renders sample plots to PNG files for looking at them: a two-band Ku-band sweep with
// transponder marks and markers, whole and zoomed, at a few panel sizes.
// Usage: plot_render_demo <output folder>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QString>

#include <cstdio>

#include "plot_fixture.h"
#include "spectrum/spectrum_plot_widget.h"

using namespace dravion;
using namespace dravion::plottest;

// Builds three spectra and six transponder marks: a low and a high band with their own LOs, plus
// an "old" copy of the low band with a lower floor and another noise seed. Each mark row is RF
// MHz, polarisation, modulation, code rate and symbol rate, as MakeMark takes them.
static SpectrumSet MakeSet() {
  SpectrumSet set;
  set.header.SetTitle("Ku 13E");
  // Low band (LO 9750): IF 950..1950 = RF 10700..11700; high band (LO 10600): IF 1100..2150.
  set.spectra.push_back(MakeSpectrum(1450, 1000, 2000, 9750, KuHumps(0), 42.0, 1, "low"));
  // Centre 1625 with span 1050 gives IF 1100..2150; 2100 points keep the 0.5 MHz step of the low
  // band (1000 MHz over 2000 points).
  set.spectra.push_back(MakeSpectrum(1625, 1050, 2100, 10600, KuHumps(1), 40.0, 2, "high"));
  set.spectra.push_back(MakeSpectrum(1450, 1000, 2000, 9750, KuHumps(0), 38.0, 3, "old"));
  const int marks[][5] = {{10723, 1, 2, 3, 29900}, {10758, 0, 0, 2, 22000}, {10818, 1, 1, 6, 27500},
                          {10876, 0, 0, 4, 27500}, {11013, 1, 3, 1, 30000}, {11054, 0, 0, 3, 27500}};
  for (const auto& m : marks) set.marks.push_back(MakeMark(m[0], m[1], m[2], m[3], m[4]));
  return set;
}

int main(int argc, char** argv) {
  // Set before the QApplication exists, so Qt picks the offscreen platform and no display is
  // needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  SpectrumSet set = MakeSet();
  const int sizes[][2] = {{1200, 600}, {800, 400}, {514, 300}};
  for (const auto& sz : sizes) {
    // A new widget for each size, so markers and zoom from the previous size do not carry over.
    SpectrumPlotWidget view;
    view.resize(sz[0], sz[1]);
    view.SetSpectrumSet(&set);
    {
      // Max hold is written under the plot lock, 2.5 dB above spectrum 0 at every seventh point
      // and 1.2 dB elsewhere, so its trace runs just above the live one.
      std::lock_guard<std::mutex> lock(view.PlotLock());
      auto hold = view.MaxHold();
      const auto& live = set.spectra[0].samples;
      for (size_t i = 0; i < live.size(); ++i) hold[i] = static_cast<uint16_t>(live[i] + (i % 7 == 0 ? 25 : 12));
    }
    view.SetSelectedSpectrum(1);
    view.SetSelectedTransponder(2);
    // Three markers at chosen columns.
    for (double f : {10723.0, 11013.0, 11600.0}) {
      // AddMarker arms the add mode; the left-button release at the column of f then places the
      // marker.
      view.AddMarker();
      const int x = view.XOfFrequency(f);
      QMouseEvent press(QEvent::MouseButtonRelease, QPointF(x, 100), QPointF(x, 100), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&view, &press);
    }
    view.Redraw();
    view.Image().save(QStringLiteral("%1/plot_%2x%3.png").arg(out).arg(sz[0]).arg(sz[1]));
    view.ZoomBy(3);
    view.ScrollBar()->setValue(10);
    view.Image().save(QStringLiteral("%1/plot_%2x%3_zoom.png").arg(out).arg(sz[0]).arg(sz[1]));
    QImage print;
    // Printed into a separate image at the given size, leaving the panel's own picture as it was.
    view.RenderTo(print, sz[0], sz[1]);
    print.save(QStringLiteral("%1/plot_%2x%3_print.png").arg(out).arg(sz[0]).arg(sz[1]));
    // Switches to the IF axis, where no transponder marks are drawn.
    view.ToggleFrequencyMode();
    view.Image().save(QStringLiteral("%1/plot_%2x%3_if.png").arg(out).arg(sz[0]).arg(sz[1]));
  }
  std::printf("written to %s\n", qPrintable(out));
  return 0;
}
