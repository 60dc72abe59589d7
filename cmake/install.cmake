# cmake --install and the packages made from it by CPack (cpack in the
# build folder): a Debian package on Linux, a zip on Windows.
#
# Linux, under any prefix: bin/quirv; lib/ with the module's shared
# libraries, found by the programs through the run path $ORIGIN/../lib, so
# that the tree works wherever it is copied; include/quirv/ with the headers
# a host needs (the procedure QUIRV, the session, the host's protocol) and
# lib/cmake/Quirv/ for find_package(Quirv); the manual page, the bash and
# zsh completions and the documentation under share/.
#
# Windows: one folder with quirv.exe, quirvw.exe and every DLL they load
# (the module's, libpq's and the toolchain's), and docs/. No test program.
include(CMakePackageConfigHelpers)
include(cmake/header-closure.cmake)

set(QUIRV_DOCS ${CMAKE_SOURCE_DIR}/README.md)
file(GLOB QUIRV_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(APPEND QUIRV_DOCS ${QUIRV_DOC_PAGES})

if(WIN32)
  install(TARGETS quirv_cmd quirvw quirv_module zorda velni quirv_runtime
    RUNTIME DESTINATION .)
  if(QUIRV_WITH_POSTGRES)
    install(IMPORTED_RUNTIME_ARTIFACTS Quirv::libpq RUNTIME DESTINATION .)
  endif()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    if(EXISTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll})
      install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll} DESTINATION .)
    endif()
  endforeach()
  install(FILES ${QUIRV_DOCS} DESTINATION docs)
  if(TARGET quirv_reference)
    install(FILES ${QUIRV_REFERENCE_DIR}/quirv.1 DESTINATION docs)
  endif()
else()
  set(lib_dir lib)
  install(TARGETS quirv_cmd DESTINATION bin)
  install(TARGETS quirv_module zorda velni quirv_runtime EXPORT QuirvTargets
    LIBRARY DESTINATION ${lib_dir})
  set_target_properties(quirv_module PROPERTIES EXPORT_NAME quirv)
  set_target_properties(quirv_runtime PROPERTIES EXPORT_NAME runtime)

  quirv_header_closure(host_headers ${CMAKE_SOURCE_DIR}/src
    process/quirv.h process/run_process.h platform/session/session.h
    platform/session/operator.h data/globals.h)
  foreach(header IN LISTS host_headers)
    get_filename_component(header_dir ${header} DIRECTORY)
    install(FILES src/${header} DESTINATION include/quirv/${header_dir})
  endforeach()

  set(config_dir ${lib_dir}/cmake/Quirv)
  install(EXPORT QuirvTargets NAMESPACE Quirv:: DESTINATION ${config_dir})
  configure_package_config_file(cmake/QuirvConfig.cmake.in
    ${CMAKE_BINARY_DIR}/QuirvConfig.cmake INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuirvConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/QuirvConfig.cmake ${CMAKE_BINARY_DIR}/QuirvConfigVersion.cmake
    DESTINATION ${config_dir})

  install(FILES ${QUIRV_REFERENCE_DIR}/quirv.1 DESTINATION share/man/man1)
  install(FILES ${QUIRV_REFERENCE_DIR}/quirv.bash
    DESTINATION share/bash-completion/completions RENAME quirv)
  install(FILES ${QUIRV_REFERENCE_DIR}/_quirv DESTINATION share/zsh/vendor-completions)
  install(FILES ${QUIRV_DOCS} DESTINATION share/doc/quirv)
  install(DIRECTORY docs/example-host DESTINATION share/doc/quirv)
endif()

set(CPACK_PACKAGE_NAME quirv)
set(CPACK_PACKAGE_VENDOR Quirv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quirv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Payroll batch module: turns a payroll period's liquidation lines into payroll novelties")
set(CPACK_PACKAGE_DESCRIPTION
  "The quirv command (init, demo, run, check, runs, undo, trace) on SQLite or PostgreSQL, and the module's libraries and headers for a host of its own.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Without the debugging symbols of a RelWithDebInfo build.
set(CPACK_STRIP_FILES TRUE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  # The Depends line from the libraries that the programs and libraries
  # link (dpkg-shlibdeps, of dpkg-dev); the module's own libraries are in
  # the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
endif()
include(CPack)
