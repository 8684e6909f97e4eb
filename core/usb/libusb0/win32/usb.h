// The part of libusb-win32 (libusb0.dll) that the library uses: the eleven libusb-0.1 calls and
// the records they fill, written from libusb-win32's documented interface. Its records differ
// from the Linux libusb-0.1 ones: every record is packed to single bytes, and the bus and
// device names are 512 characters long. The layout must match the DLL byte for byte, or the
// bus walk reads garbage on a real machine (tests/core/usb/libusb0/win32 checks every offset).
#pragma once

#include <cstdint>

// The COM headers of Windows make `interface` a macro; the record field of that name needs it gone.
#ifdef interface
#undef interface
#endif

constexpr int LIBUSB_PATH_MAX = 512;

// Descriptor types and sizes (USB 2.0, chapter 9).
constexpr int USB_DT_DEVICE = 0x01;
constexpr int USB_DT_CONFIG = 0x02;
constexpr int USB_DT_INTERFACE = 0x04;
constexpr int USB_DT_DEVICE_SIZE = 18;
constexpr int USB_DT_CONFIG_SIZE = 9;
constexpr int USB_DT_INTERFACE_SIZE = 9;

// Direction bit of bmRequestType: device to host.
constexpr int USB_ENDPOINT_IN = 0x80;

extern "C" {

#pragma pack(push, 1)

struct usb_endpoint_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bEndpointAddress;
    std::uint8_t bmAttributes;
    std::uint16_t wMaxPacketSize;
    std::uint8_t bInterval;
    std::uint8_t bRefresh;
    std::uint8_t bSynchAddress;
    unsigned char* extra; // descriptors the library does not parse
    int extralen;
};

struct usb_interface_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bInterfaceNumber;
    std::uint8_t bAlternateSetting;
    std::uint8_t bNumEndpoints;
    std::uint8_t bInterfaceClass;
    std::uint8_t bInterfaceSubClass;
    std::uint8_t bInterfaceProtocol;
    std::uint8_t iInterface;
    struct usb_endpoint_descriptor* endpoint;
    unsigned char* extra;
    int extralen;
};

struct usb_interface {
    struct usb_interface_descriptor* altsetting;
    int num_altsetting;
};

struct usb_config_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t wTotalLength;
    std::uint8_t bNumInterfaces;
    std::uint8_t bConfigurationValue;
    std::uint8_t iConfiguration;
    std::uint8_t bmAttributes;
    std::uint8_t MaxPower;
    struct usb_interface* interface;
    unsigned char* extra;
    int extralen;
};

struct usb_device_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

struct usb_bus;

struct usb_device {
    struct usb_device* next;
    struct usb_device* prev;
    char filename[LIBUSB_PATH_MAX];
    struct usb_bus* bus;
    struct usb_device_descriptor descriptor;
    struct usb_config_descriptor* config; // descriptor.bNumConfigurations of them
    void* dev;
    std::uint8_t devnum;
    unsigned char num_children;
    struct usb_device** children;
};

struct usb_bus {
    struct usb_bus* next;
    struct usb_bus* prev;
    char dirname[LIBUSB_PATH_MAX];
    struct usb_device* devices;
    std::uint32_t location; // an unsigned long, 32 bits on 64-bit Windows
    struct usb_device* root_dev;
};

#pragma pack(pop)

struct usb_dev_handle; // opaque: only the DLL looks inside
typedef struct usb_dev_handle usb_dev_handle;

void usb_init(void);
int usb_find_busses(void);
int usb_find_devices(void);
struct usb_bus* usb_get_busses(void);

usb_dev_handle* usb_open(struct usb_device* dev);
int usb_close(usb_dev_handle* dev);
int usb_set_configuration(usb_dev_handle* dev, int configuration);
int usb_claim_interface(usb_dev_handle* dev, int interface);
int usb_release_interface(usb_dev_handle* dev, int interface);
int usb_reset(usb_dev_handle* dev);

// Returns the bytes transferred, or a negative error code.
int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout);

} // extern "C"
