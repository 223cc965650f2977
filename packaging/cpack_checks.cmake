# Read by cpack: the programs look for their files under the prefix they were
# built for, so a package's files must go under that same prefix.
if(NOT CPACK_KALIMBARA_BUILT_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "this build looks for its files under ${CPACK_KALIMBARA_BUILT_PREFIX}, "
                      "the package installs under ${CPACK_PACKAGING_INSTALL_PREFIX}: "
                      "configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
