// The plot picture as a JPEG file, encoded with libjpeg from the image's pixels.
#pragma once
#include <QImage>
#include <QString>

namespace dravion {

// Encodes the image (any format; converted to 24-bit RGB) at the given quality.
// Returns the file image, empty when the image is empty or encoding fails.
QByteArray EncodeJpeg(const QImage& image, int quality = 90);
// Writes the JPEG beside `path` and renames it over; the old file stays whole on failure,
// and errno holds the reason (0 when the image could not be encoded).
bool SaveJpeg(const QImage& image, const QString& path, int quality = 90);

}  // namespace dravion
