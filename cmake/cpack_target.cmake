# Read by cpack: dpkg-shlibdeps is to read the libraries of the package's
# architecture, which differs from the build machine's in a cross build.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
