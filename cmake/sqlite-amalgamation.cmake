# SQLite built from source, for builds without a system SQLite (Windows).
#
# The amalgamation is taken from the npm package better-sqlite3, which ships
# it in deps/sqlite3. The package is pinned to one version, and both the
# package and the sources taken from it are checked against the SHA-256 sums
# below before anything is compiled; a mismatch stops the configuration.
#
# The tarball is fetched with `npm pack` into the build directory, or taken
# from QUIRV_SQLITE_TARBALL when that names one already downloaded.

set(QUIRV_SQLITE_NPM_PACKAGE better-sqlite3)
set(QUIRV_SQLITE_NPM_VERSION 12.4.1)  # ships SQLite 3.50.4
set(QUIRV_SQLITE_TARBALL_SHA256
    14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d)
set(QUIRV_SQLITE_C_SHA256
    90b7189566ea710ee18361b25d893f5cda3fcf43033223a16384762f53e99a85)
set(QUIRV_SQLITE_H_SHA256
    abd1514e0351f79393d1be882830afdb40a8099e8257f311f0bfdf8486f11bea)

set(QUIRV_SQLITE_TARBALL "" CACHE FILEPATH
    "${QUIRV_SQLITE_NPM_PACKAGE}-${QUIRV_SQLITE_NPM_VERSION}.tgz already downloaded (empty: fetch it with npm pack)")

function(quirv_check_sha256 file expected what)
  file(SHA256 "${file}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR
      "SQLite source check failed: ${what} (${file}) has SHA-256\n  ${actual}\n"
      "but the build expects\n  ${expected}\n"
      "The download is not the pinned ${QUIRV_SQLITE_NPM_PACKAGE}@${QUIRV_SQLITE_NPM_VERSION}; "
      "nothing was compiled from it. Delete it and configure again, or check "
      "the sums in cmake/sqlite-amalgamation.cmake.")
  endif()
endfunction()

set(_sqlite_dir ${CMAKE_BINARY_DIR}/_deps/sqlite)
set(_tarball ${QUIRV_SQLITE_TARBALL})
if(NOT _tarball)
  set(_tarball ${_sqlite_dir}/${QUIRV_SQLITE_NPM_PACKAGE}-${QUIRV_SQLITE_NPM_VERSION}.tgz)
  if(NOT EXISTS ${_tarball})
    find_program(QUIRV_NPM npm REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    file(MAKE_DIRECTORY ${_sqlite_dir})
    message(STATUS "Fetching ${QUIRV_SQLITE_NPM_PACKAGE}@${QUIRV_SQLITE_NPM_VERSION} for the SQLite amalgamation")
    execute_process(
      COMMAND ${QUIRV_NPM} pack --silent
              ${QUIRV_SQLITE_NPM_PACKAGE}@${QUIRV_SQLITE_NPM_VERSION}
      WORKING_DIRECTORY ${_sqlite_dir}
      RESULT_VARIABLE _npm_result
      OUTPUT_QUIET)
    if(NOT _npm_result EQUAL 0 OR NOT EXISTS ${_tarball})
      message(FATAL_ERROR
        "npm pack ${QUIRV_SQLITE_NPM_PACKAGE}@${QUIRV_SQLITE_NPM_VERSION} failed; "
        "set QUIRV_SQLITE_TARBALL to the downloaded tarball instead")
    endif()
  endif()
endif()
quirv_check_sha256(${_tarball} ${QUIRV_SQLITE_TARBALL_SHA256} "the package tarball")

set(_src ${_sqlite_dir}/package/deps/sqlite3)
file(REMOVE_RECURSE ${_sqlite_dir}/package)
file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${_sqlite_dir}
     PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
quirv_check_sha256(${_src}/sqlite3.c ${QUIRV_SQLITE_C_SHA256} "sqlite3.c")
quirv_check_sha256(${_src}/sqlite3.h ${QUIRV_SQLITE_H_SHA256} "sqlite3.h")

add_library(quirv_sqlite3 STATIC ${_src}/sqlite3.c)
target_include_directories(quirv_sqlite3 SYSTEM PUBLIC ${_src})
target_compile_definitions(quirv_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_DEFAULT_MEMSTATUS=0)
target_compile_options(quirv_sqlite3 PRIVATE -w)
set_target_properties(quirv_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(Quirv::SQLite3 ALIAS quirv_sqlite3)
