# The Windows delivery's libusb-1.0.dll, built from Debian's source package of libusb-1.0 by
# build-libusb-1.0-dll into TARVIK_LIBUSB1_DIR. It is built once: a rebuild of the tree
# neither fetches nor compiles it again, unless the script changes.
#   libusb_1_0_dll      the DLL, its licence, its source and where the source comes from
#   libusb_1_0_headers  libusb-1.0's own header, <libusb.h>, for what calls into the DLL
set(TARVIK_LIBUSB1_DIR ${PROJECT_BINARY_DIR}/libusb-1.0)
set(TARVIK_LIBUSB1_DLL ${TARVIK_LIBUSB1_DIR}/libusb-1.0.dll)
set(script ${CMAKE_CURRENT_LIST_DIR}/build-libusb-1.0-dll)
add_custom_command(
  OUTPUT ${TARVIK_LIBUSB1_DLL} ${TARVIK_LIBUSB1_DIR}/include/libusb-1.0/libusb.h
         ${TARVIK_LIBUSB1_DIR}/COPYING-libusb.txt ${TARVIK_LIBUSB1_DIR}/SOURCE-libusb.txt
  COMMAND bash ${script} ${TARVIK_LIBUSB1_DIR} ${TARVIK_MINGW_PREFIX}
          ${CMAKE_C_COMPILER}
  DEPENDS ${script}
  COMMENT "Building libusb-1.0.dll from Debian's source package of libusb-1.0"
  VERBATIM)
add_custom_target(libusb_1_0_dll ALL DEPENDS ${TARVIK_LIBUSB1_DLL})

add_library(libusb_1_0_headers INTERFACE)
target_include_directories(libusb_1_0_headers SYSTEM
                           INTERFACE ${TARVIK_LIBUSB1_DIR}/include/libusb-1.0)
add_dependencies(libusb_1_0_headers libusb_1_0_dll)
