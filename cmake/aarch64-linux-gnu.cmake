# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu: the
# effect, the stand-in host and their tests, run under qemu-user. Nothing here
# may use SSE2, so this build takes the sampler's plain integer paths.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DRAVELIN_AARCH64_PREFIX aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER ${DRAVELIN_AARCH64_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${DRAVELIN_AARCH64_PREFIX}-g++ REQUIRED)

set(DRAVELIN_AARCH64_SYSROOT /usr/${DRAVELIN_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${DRAVELIN_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and test discovery during the build) run under qemu, which
# finds the Arm dynamic loader and libraries in the cross compiler's tree.
find_program(DRAVELIN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRAVELIN_QEMU_AARCH64} -L ${DRAVELIN_AARCH64_SYSROOT})
