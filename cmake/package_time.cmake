# SPDX-License-Identifier: ISC
# Read by cpack: the package's timestamps are the build's SOURCE_DATE_EPOCH
# unless cpack's own environment sets one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VALI_SOURCE_DATE_EPOCH}")
endif()
