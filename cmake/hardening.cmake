# SPDX-License-Identifier: ISC
# The hardening Debian gives its own packages, for every target of the
# project, so that a build from this tree is as hard to exploit as a packaged
# one whichever compiler the presets pick. Each flag is probed first because
# some targets lack some of them (-fcf-protection exists on x86 only).
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(VALI_HARDENING "Build with stack protection, fortified libc calls, PIE and full RELRO" ON)
if(NOT VALI_HARDENING)
  return()
endif()

# MinGW-w64: GCC 12 fails with an internal error on -fstack-clash-protection;
# its stack protector and fortified calls link libssp; PE programs get ASLR
# with high entropy and DEP from the linker's flags, and have no RELRO. The
# link time would go into every program's header, and no two builds would match.
if(WIN32)
  add_compile_options(-fstack-protector-strong "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat
                   LINKER:--no-insert-timestamp)
  return()
endif()

check_pie_supported(OUTPUT_VARIABLE vali_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(WARNING "Programs are not built position-independent: ${vali_pie_output}")
endif()

foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VALI_CXX_HAS${flag}" has_flag)
  check_cxx_compiler_flag("${flag}" ${has_flag})
  if(${has_flag})
    add_compile_options("${flag}")
  endif()
endforeach()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" VALI_LINKER_HAS_RELRO_NOW)
if(VALI_LINKER_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

# glibc's fortified calls need the optimiser (at -O0 glibc warns and does
# nothing), and under the sanitizers they would go around the sanitizers' own
# checks of the same calls, so those builds go without. A level chosen in
# CMAKE_CXX_FLAGS, as a distribution's build flags do, is kept; otherwise any
# level the compiler sets by itself is replaced, which would else be a
# redefinition warning.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=" AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  set(vali_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # Level 3 also checks calls whose buffer size is known only as the program
  # runs, such as the scanner's reads into the free part of its block.
  add_compile_options("$<${vali_optimised}:-U_FORTIFY_SOURCE>" "$<${vali_optimised}:-D_FORTIFY_SOURCE=3>")
endif()
