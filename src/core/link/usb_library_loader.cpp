/*
 * Loads the libusb 0.1 library with dlopen, looks up each name of kUsbFunctionNames with dlsym and
 * copies each address found into the matching slot of a local UsbApi table. The table replaces
 * api_, and the loader counts as loaded, only when every lookup succeeds. After a failed load,
 * Api() keeps whatever it held before. The library handle survives failed attempts and is closed
 * only by the destructor.
 */
#include "link/usb_library_loader.h"

#include <dlfcn.h>

#include <cstring>

namespace dravion {

// Order of the lookups. The second "usb_set_altinterface" is looked up again and stored into the
// same slot, so it still counts towards the 25.
const char* const kUsbFunctionNames[25] = {
    "usb_open",          "usb_close",        "usb_get_string",        "usb_get_string_simple",
    "usb_get_descriptor_by_endpoint",        "usb_get_descriptor",    "usb_bulk_write",
    "usb_bulk_read",     "usb_interrupt_write", "usb_interrupt_read", "usb_control_msg",
    "usb_set_configuration", "usb_claim_interface", "usb_release_interface", "usb_set_altinterface",
    "usb_resetep",       "usb_set_altinterface", "usb_clear_halt",    "usb_reset",
    "usb_strerror",      "usb_init",         "usb_find_busses",       "usb_find_devices",
    "usb_device",        "usb_get_busses"};

namespace {

// Stores a resolved symbol into the table slot of its name.
void Assign(UsbApi& api, const char* name, void* sym) {
  // The symbol's address is copied byte for byte into the function-pointer slot instead of being
  // cast, since standard C++ gives no implicit conversion from void* to a function pointer.
  auto put = [sym](auto& slot) { std::memcpy(&slot, &sym, sizeof slot); };
  std::string n = name;
  if (n == "usb_open") put(api.usb_open);
  else if (n == "usb_close") put(api.usb_close);
  else if (n == "usb_get_string") put(api.usb_get_string);
  else if (n == "usb_get_string_simple") put(api.usb_get_string_simple);
  else if (n == "usb_get_descriptor_by_endpoint") put(api.usb_get_descriptor_by_endpoint);
  else if (n == "usb_get_descriptor") put(api.usb_get_descriptor);
  else if (n == "usb_bulk_write") put(api.usb_bulk_write);
  else if (n == "usb_bulk_read") put(api.usb_bulk_read);
  else if (n == "usb_interrupt_write") put(api.usb_interrupt_write);
  else if (n == "usb_interrupt_read") put(api.usb_interrupt_read);
  else if (n == "usb_control_msg") put(api.usb_control_msg);
  else if (n == "usb_set_configuration") put(api.usb_set_configuration);
  else if (n == "usb_claim_interface") put(api.usb_claim_interface);
  else if (n == "usb_release_interface") put(api.usb_release_interface);
  else if (n == "usb_set_altinterface") put(api.usb_set_altinterface);
  else if (n == "usb_resetep") put(api.usb_resetep);
  else if (n == "usb_clear_halt") put(api.usb_clear_halt);
  else if (n == "usb_reset") put(api.usb_reset);
  else if (n == "usb_strerror") put(api.usb_strerror);
  else if (n == "usb_init") put(api.usb_init);
  else if (n == "usb_find_busses") put(api.usb_find_busses);
  else if (n == "usb_find_devices") put(api.usb_find_devices);
  else if (n == "usb_device") put(api.usb_device);
  else if (n == "usb_get_busses") put(api.usb_get_busses);
}

}  // namespace

UsbLibraryLoader::~UsbLibraryLoader() {
  if (handle_) ::dlclose(handle_);
}

bool UsbLibraryLoader::Load() {
  if (loaded_) return true;
  resolved_ = 0;
  // A handle from an earlier failed attempt is reused, so dlopen runs only until it first
  // succeeds. RTLD_NOW resolves the library's own symbols at once, so a library with unresolved
  // symbols fails here rather than at a later call.
  if (!handle_) handle_ = ::dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return false;
  UsbApi api;
  for (const char* name : kUsbFunctionNames) {
    void* sym = ::dlsym(handle_, name);
    // A missing name ends the load, and resolved_ says how many names came before it. api_ and
    // loaded_ keep their old values.
    if (!sym) return false;
    Assign(api, name, sym);
    ++resolved_;
  }
  api_ = api;
  loaded_ = true;
  return true;
}

}  // namespace dravion
