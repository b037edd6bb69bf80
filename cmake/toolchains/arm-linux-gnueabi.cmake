# Cross build for arm-linux-gnueabi (Debian's armel: 32-bit ARM, soft float,
# ARMv5TE and later, as older e-readers and routers run) with Debian's cross
# compiler; tests run under qemu-arm from Debian's qemu-user. Target
# libraries come from the cross compiler's tree only: built without ICU and
# zlib, whose :armel -dev packages cannot be installed beside the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
# GCC notes that an ABI changed in GCC 7.1; nothing here mixes old objects.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
# The emulated processor is an ARM926EJ-S (ARMv5TEJ), the oldest the target
# supports, so that an instruction from a later architecture fails a test.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
