# Debian packages by CPack: `cpack --config build/<preset>/CPackConfig.cmake`.
# The architecture is the target's, so a cross build gives that target's package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexitab)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "lexitab developers <lexitab@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word lookup in read-only lexitab dictionary files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "lookup answers with the article a lexitab dictionary stores for a word,\nreading only the nodes on its path; lexitab builds such dictionaries from\nTSV and dictd files, checks them and dumps them.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^arm-linux-gnueabi$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^s390x")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

# lookup is static; lexitab needs the C++ runtime and, when built with
# them, ICU and zlib.
set(_depends "libc6 (>= 2.36), libgcc-s1, libstdc++6 (>= 12)")
if(LEXITAB_WITH_ICU)
  string(APPEND _depends ", libicu72")
endif()
if(LEXITAB_WITH_ZLIB)
  string(APPEND _depends ", zlib1g")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_depends}")
include(CPack)
