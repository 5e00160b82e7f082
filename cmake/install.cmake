# Installation and Debian packages.
#
#   cmake --install BUILD --prefix DIR   the tools, their manual pages, the
#                                        library, its headers and a CMake package
#   cpack -G DEB (in BUILD)              skelvo_VERSION_ARCH.deb (tools, pages)
#                                        and skelvo-dev_VERSION_ARCH.deb (library,
#                                        headers, CMake package)
#
# Another project then writes find_package(skelvo CONFIG REQUIRED) and links
# skelvo::core.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SKELVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/skelvo)
set(SKELVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/skelvo)

# The tools. Each one has its manual page in man/.
set(SKELVO_TOOLS skelvo)
if(TARGET zem)
  list(APPEND SKELVO_TOOLS zem)
endif()
install(TARGETS ${SKELVO_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Manual pages, made from man/NAME.SECTION.in with the project's version into
# BUILD/man/NAME.SECTION, and installed compressed as Debian wants them (-n:
# no time stamp in the archive, so a rebuild gives the same bytes).
file(GLOB SKELVO_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.[1-9].in)
set(SKELVO_MAN_ARCHIVES)
foreach(source IN LISTS SKELVO_MAN_SOURCES)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  set(archive ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${archive}
                     COMMAND gzip -9 -n -c ${page} > ${archive}
                     DEPENDS ${page}
                     COMMENT "Compressing manual page ${name}")
  list(APPEND SKELVO_MAN_ARCHIVES ${archive})
  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT runtime)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${SKELVO_MAN_ARCHIVES})

# The library and the headers a program that uses it includes, under
# include/skelvo/ with their folder names, so that "model/zem_norm.h" works as
# it does here. The reader's scanner and grammar headers stay inside.
install(TARGETS skelvo_core EXPORT skelvoTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${SKELVO_INSTALL_INCLUDEDIR})
foreach(folder io util model flatten)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${SKELVO_INSTALL_INCLUDEDIR}/${folder} COMPONENT development)
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/reader/parse.h ${CMAKE_CURRENT_SOURCE_DIR}/reader/run_files.h
        DESTINATION ${SKELVO_INSTALL_INCLUDEDIR}/reader COMPONENT development)
install(FILES ${GEN_DIR}/skelvo_version.h DESTINATION ${SKELVO_INSTALL_INCLUDEDIR}
        COMPONENT development)

install(EXPORT skelvoTargets NAMESPACE skelvo:: DESTINATION ${SKELVO_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/skelvoConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/skelvoConfig.cmake
                              INSTALL_DESTINATION ${SKELVO_INSTALL_CMAKEDIR})
# The library's interface is young: a program built against 1.1 asks for 1.1.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/skelvoConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/skelvoConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/skelvoConfigVersion.cmake
        DESTINATION ${SKELVO_INSTALL_CMAKEDIR} COMPONENT development)

# Each Debian package carries the copyright file in its own doc folder.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/skelvo COMPONENT runtime)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/skelvo-dev COMPONENT development)

# Debian packages, one per component. dpkg-shlibdeps (dpkg-dev) computes the
# run-time dependencies from the libraries the executables link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(SKELVO_PACKAGE_CONTACT "skelvo developers" CACHE STRING
    "Maintainer field of the Debian packages: Name <address>")
set(CPACK_PACKAGE_CONTACT ${SKELVO_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME skelvo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "flattener of hierarchical synchronous automata
skelvo reads an automaton file (.zem) in which some states run other
automata, stored in files of their own, replaces every such state by a copy
of the automaton it runs, to any depth, re-wires the transitions around it
by their kind, and writes one flat automaton with a trace of every step.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME skelvo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A static C++ library links with the standard library it was built against.
  string(REGEX MATCH "^[0-9]+" gcc_major ${CMAKE_CXX_COMPILER_VERSION})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-${gcc_major}-dev | libstdc++-dev")
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "flattener of hierarchical synchronous automata - library
The library behind skelvo: reading automaton files (.zem), the automaton
model, the flattening of hierarchies (flatten/flatten.h) with where each
element of the result came from, and the writer, as a static C++20 library
with its headers and a CMake package (find_package(skelvo), target
skelvo::core). Nothing in it ends the process or prints.")

include(CPack)
