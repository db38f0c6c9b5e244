/*
 * Encodes a QImage as JPEG bytes through libjpeg's in-memory destination and hands them to an
 * atomic file save. libjpeg reports errors by calling error_exit, which must not return. Here it
 * long-jumps back into EncodeJpeg, which then destroys the compressor, frees the output buffer and
 * returns an empty array.
 */
#include "spectrum/jpeg_export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <jpeglib.h>

#include "common/files.h"

namespace dravion {

namespace {
// base must stay the first member: OnJpegError casts the library's jpeg_error_mgr pointer back to
// the whole struct to reach the jump buffer.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(err->jump, 1);
}
}  // namespace

QByteArray EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info{};
  ErrorManager err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // setjmp returns 0 on the first pass; a non-zero return means OnJpegError jumped here from
  // inside a libjpeg call.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // libjpeg limits the quality to 1..100; TRUE keeps the quantisation tables within baseline
  // range.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes non-const rows but only reads them. Each call writes one row of the RGB888
    // copy and advances next_scanline by one, so the loop ends after the last row.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  std::free(buffer);
  return out;
}

bool SaveJpeg(const QImage& image, const QString& path, int quality) {
  const QByteArray data = EncodeJpeg(image, quality);
  if (data.isEmpty()) {
    errno = 0;  // nothing to write: no reason from the system
    return false;
  }
  return SaveFileAtomically(path.toStdString(), std::string(data.constData(), static_cast<size_t>(data.size())));
}

}  // namespace dravion
