// UsbLibraryLoader: loads the libusb 0.1 library at run time and fills the UsbApi table.
// The program keeps working over the serial port and EZ-USB when the library is missing.
#pragma once
#include <string>

#include "link/usb_api.h"

namespace dravion {

// The 25 names resolved, in order ("usb_set_altinterface" appears twice).
extern const char* const kUsbFunctionNames[25];
inline constexpr const char* kUsbLibraryName = "libusb-0.1.so.4";

class UsbLibraryLoader {
 public:
  explicit UsbLibraryLoader(std::string libraryName = kUsbLibraryName) : libraryName_(std::move(libraryName)) {}
  UsbLibraryLoader(const UsbLibraryLoader&) = delete;
  UsbLibraryLoader& operator=(const UsbLibraryLoader&) = delete;
  ~UsbLibraryLoader();  // releases the library

  // True at once when already loaded. Otherwise loads the library and resolves the 25
  // names in order, stopping at the first missing one; loaded only when all were found.
  bool Load();
  bool IsLoaded() const { return loaded_; }
  const UsbApi& Api() const { return api_; }
  // How many names were resolved by the last Load (25 when loaded).
  int ResolvedCount() const { return resolved_; }

 private:
  std::string libraryName_;
  void* handle_ = nullptr;
  bool loaded_ = false;
  int resolved_ = 0;
  UsbApi api_;
};

}  // namespace dravion
