# Debian packages by CPack: `cpack --config build/<preset>/CPackConfig.cmake`.
# The architecture is the target's, so a cross build gives that target's package.
# Split as Debian splits a library: the tools (lexitab), the runtime library
# (liblexitab0, named for its SONAME) and the development files
# (liblexitab-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools runtime dev)
set(CPACK_PACKAGE_NAME lexitab)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LEXITAB_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word lookup in read-only lexitab dictionary files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "lookup answers with the article a lexitab dictionary stores for a word,\nreading only the nodes on its path. lexitab builds such dictionaries from\nTSV word lists, dictd and StarDict dictionaries, checks, describes and\ndumps them, and looks words up in any case or accents (define) or by\nprefix and edit distance (match), in the files named or in every dictionary\ninstalled (dict-* and stardict-* packages, built once on first use).\nlexitab-serve answers DICT clients (RFC 2229) such as dict from them, and\nlexitab-sdcv answers e-reader apps with sdcv's command line and output.")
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

# Depends come from what each program and library really links
# (dpkg-shlibdeps): the static programs add nothing, lexitab-serve and the
# library the C (and C++) runtime. For a cross build, dpkg-shlibdeps reads
# the target's libraries (Debian's multiarch packages of them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_target.cmake)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME lexitab)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liblexitab${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "library reading lexitab dictionary files\nliblexitab answers lookups exactly as the lookup program does, gets keys\nexactly, lists them by prefix in byte order and finds them within an edit\ndistance, from C and C++, with positioned reads and no signals.")
# A shlibs file from the SONAME. The dynamic linker's cache is refreshed by
# the ldconfig trigger; the maintainer scripts given here stand in for the
# ones that call ldconfig, which CPack would write.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/liblexitab/triggers;${PROJECT_SOURCE_DIR}/packaging/liblexitab/postinst;${PROJECT_SOURCE_DIR}/packaging/liblexitab/postrm")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblexitab-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "liblexitab${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "development files for liblexitab\nThe header lexitab.h, the static library, a pkg-config file (lexitab.pc),\na CMake package (find_package(lexitab), lexitab::lexitab) and lexitab(3).")
include(CPack)
