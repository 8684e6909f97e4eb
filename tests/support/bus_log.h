// The simulated bus's call log as text lines, for comparing with expected request sequences.
#pragma once

#include "sim_bus.h"
#include "usb_transport.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The names of the USB library's calls in the bus log, and what its calls return for a stall,
// for the binding that the suite runs over (usb_sim_binding.h): the sequences of calls are the
// same through either library, only the names differ.
struct LibraryCalls {
    std::string init;
    std::vector<std::string> scan;
    std::string open;
    std::string setConfiguration; // followed by " <configuration>" in a line
    std::string claimInterface;   // " <interface>"
    std::string releaseInterface; // " <interface>"
    std::string reset;
    std::string close;
    std::string control;
    int stall;
};

inline const LibraryCalls& CallsOf(const UsbBinding& binding) {
    static const LibraryCalls libusb0{"usb_init",
                                      {"usb_find_busses", "usb_find_devices", "usb_get_busses"},
                                      "usb_open",
                                      "usb_set_configuration",
                                      "usb_claim_interface",
                                      "usb_release_interface",
                                      "usb_reset",
                                      "usb_close",
                                      "usb_control_msg",
                                      sim::ErrorStall};
    static const LibraryCalls libusb1{"libusb_init",
                                      {"libusb_get_device_list"},
                                      "libusb_open",
                                      "libusb_set_configuration",
                                      "libusb_claim_interface",
                                      "libusb_release_interface",
                                      "libusb_reset_device",
                                      "libusb_close",
                                      "libusb_control_transfer",
                                      -9}; // LIBUSB_ERROR_PIPE
    return std::string_view(binding.name) == "libusb-1.0" ? libusb1 : libusb0;
}

inline const LibraryCalls& Usb() {
    return CallsOf(*UsbBindings().front());
}

inline std::vector<std::string> BusLog() {
    std::vector<std::string> lines;
    for (const sim::BusCall& call : sim::Calls()) {
        lines.push_back(sim::FormatCall(call));
    }
    return lines;
}

// The lines of a request repeated `times` times; Repeated<T> and Joined<T> for other items.
template <typename T = std::string>
std::vector<T> Repeated(const std::vector<std::type_identity_t<T>>& lines, int times) {
    std::vector<T> all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

template <typename T = std::string>
std::vector<T> Joined(std::initializer_list<std::vector<std::type_identity_t<T>>> parts) {
    std::vector<T> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
