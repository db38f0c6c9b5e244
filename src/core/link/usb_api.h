// The libusb 0.1 programming interface as one table of function pointers. The link
// calls the USB library only through this table: normally it is filled by loading
// "libusb-0.1.so.4" at run time (UsbLibraryLoader), and a simulated bus can put its own
// functions in their place.
#pragma once
#include <usb.h>

#include <cstddef>

namespace dravion {

struct UsbApi {
  usb_dev_handle* (*usb_open)(struct usb_device* dev) = nullptr;
  int (*usb_close)(usb_dev_handle* dev) = nullptr;
  int (*usb_get_string)(usb_dev_handle* dev, int index, int langid, char* buf, size_t buflen) = nullptr;
  int (*usb_get_string_simple)(usb_dev_handle* dev, int index, char* buf, size_t buflen) = nullptr;
  int (*usb_get_descriptor_by_endpoint)(usb_dev_handle* udev, int ep, unsigned char type, unsigned char index,
                                        void* buf, int size) = nullptr;
  int (*usb_get_descriptor)(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf,
                            int size) = nullptr;
  int (*usb_bulk_write)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) = nullptr;
  int (*usb_bulk_read)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) = nullptr;
  int (*usb_interrupt_write)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) = nullptr;
  int (*usb_interrupt_read)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) = nullptr;
  int (*usb_control_msg)(usb_dev_handle* dev, int requesttype, int request, int value, int index, char* bytes,
                         int size, int timeout) = nullptr;
  int (*usb_set_configuration)(usb_dev_handle* dev, int configuration) = nullptr;
  int (*usb_claim_interface)(usb_dev_handle* dev, int interface) = nullptr;
  int (*usb_release_interface)(usb_dev_handle* dev, int interface) = nullptr;
  int (*usb_set_altinterface)(usb_dev_handle* dev, int alternate) = nullptr;
  int (*usb_resetep)(usb_dev_handle* dev, unsigned int ep) = nullptr;
  int (*usb_clear_halt)(usb_dev_handle* dev, unsigned int ep) = nullptr;
  int (*usb_reset)(usb_dev_handle* dev) = nullptr;
  char* (*usb_strerror)(void) = nullptr;
  void (*usb_init)(void) = nullptr;
  int (*usb_find_busses)(void) = nullptr;
  int (*usb_find_devices)(void) = nullptr;
  struct usb_device* (*usb_device)(usb_dev_handle* dev) = nullptr;
  struct usb_bus* (*usb_get_busses)(void) = nullptr;
};

}  // namespace dravion
