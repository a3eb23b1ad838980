# SPDX-License-Identifier: ISC
# The WebAssembly build's toolchain: emscripten's own CMake platform file,
# found beside the emcc on the PATH, which Debian installs as a wrapper in
# emscripten's folder.
find_program(VALI_EMCC emcc REQUIRED)
file(REAL_PATH "${VALI_EMCC}" vali_emcc_file)
get_filename_component(vali_emscripten_root "${vali_emcc_file}" DIRECTORY)
include("${vali_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
