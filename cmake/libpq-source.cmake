# libpq, the PostgreSQL client library, built from source for builds without
# a packaged libpq for their target (Windows).
#
# The source is Debian's PostgreSQL 15 source package at the version pinned
# here, fetched with `apt-get source --download-only` into the build
# directory (cmake/apt-source.sh), or taken from QUIRV_LIBPQ_TARBALL when
# that names the upstream tarball already downloaded. The tarball is checked
# against the SHA-256 sum below before anything is compiled; a mismatch stops
# the configuration. Only the client library is built, with the target's
# compiler, and without OpenSSL, zlib, readline or ICU: connections are
# plain TCP, passwords go by SCRAM as the server asks.
#
# Gives the imported target Quirv::libpq; libpq.dll lands beside the programs.

set(QUIRV_LIBPQ_DEBIAN_PACKAGE postgresql-15)
set(QUIRV_LIBPQ_DEBIAN_VERSION 15.18-0+deb12u1)
set(QUIRV_LIBPQ_UPSTREAM_VERSION 15.18)
set(QUIRV_LIBPQ_TARBALL_SHA256
    11df0df97fe3ea4ba9a791faaf39cee1d2fe571e78885b5b55d8517d27c323b4)

set(QUIRV_LIBPQ_TARBALL "" CACHE FILEPATH
    "postgresql-15_${QUIRV_LIBPQ_UPSTREAM_VERSION}.orig.tar.bz2 already downloaded (empty: fetch it with apt-get source)")

set(_pq_dir ${CMAKE_BINARY_DIR}/_deps/libpq)
set(_pq_tarball ${QUIRV_LIBPQ_TARBALL})
if(NOT _pq_tarball)
  set(_pq_tarball
      ${_pq_dir}/${QUIRV_LIBPQ_DEBIAN_PACKAGE}_${QUIRV_LIBPQ_UPSTREAM_VERSION}.orig.tar.bz2)
  if(NOT EXISTS ${_pq_tarball})
    file(MAKE_DIRECTORY ${_pq_dir})
    message(STATUS "Fetching ${QUIRV_LIBPQ_DEBIAN_PACKAGE} ${QUIRV_LIBPQ_DEBIAN_VERSION} for libpq")
    execute_process(
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/apt-source.sh ${_pq_dir}
              ${QUIRV_LIBPQ_DEBIAN_PACKAGE} ${QUIRV_LIBPQ_DEBIAN_VERSION}
      RESULT_VARIABLE _pq_fetch_result)
    if(NOT _pq_fetch_result EQUAL 0 OR NOT EXISTS ${_pq_tarball})
      message(FATAL_ERROR
        "apt-get source ${QUIRV_LIBPQ_DEBIAN_PACKAGE}=${QUIRV_LIBPQ_DEBIAN_VERSION} failed; "
        "set QUIRV_LIBPQ_TARBALL to the downloaded tarball instead, or configure "
        "with -DQUIRV_WITH_POSTGRES=OFF")
    endif()
  endif()
endif()
file(SHA256 ${_pq_tarball} _pq_actual)
if(NOT _pq_actual STREQUAL QUIRV_LIBPQ_TARBALL_SHA256)
  message(FATAL_ERROR
    "libpq source check failed: the tarball (${_pq_tarball}) has SHA-256\n  ${_pq_actual}\n"
    "but the build expects\n  ${QUIRV_LIBPQ_TARBALL_SHA256}\n"
    "The download is not PostgreSQL ${QUIRV_LIBPQ_UPSTREAM_VERSION} as pinned; nothing was "
    "compiled from it. Delete it and configure again, or check the sum in "
    "cmake/libpq-source.cmake.")
endif()

set(_pq_src ${_pq_dir}/postgresql-${QUIRV_LIBPQ_UPSTREAM_VERSION})
set(_pq_stamp ${_pq_dir}/extracted-${_pq_actual})
if(NOT EXISTS ${_pq_stamp})
  file(REMOVE_RECURSE ${_pq_src})
  message(STATUS "Extracting PostgreSQL ${QUIRV_LIBPQ_UPSTREAM_VERSION}")
  file(ARCHIVE_EXTRACT INPUT ${_pq_tarball} DESTINATION ${_pq_dir})
  file(TOUCH ${_pq_stamp})
endif()

# The headers that a client includes, copied out of the source tree once
# configure has made pg_config_ext.h, so that nothing else of it is on the
# include path.
set(_pq_include ${_pq_dir}/include)
file(MAKE_DIRECTORY ${_pq_include})
set(_pq_dll ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libpq.dll)
set(_pq_implib ${_pq_dir}/lib/libpq.dll.a)

include(ExternalProject)
ExternalProject_Add(quirv_libpq_build
  SOURCE_DIR ${_pq_src}
  BUILD_IN_SOURCE 1
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND ./configure --host=x86_64-w64-mingw32
                    CC=${CMAKE_C_COMPILER} --without-readline --without-zlib
                    --without-icu --without-openssl --quiet
  # The generated headers are made first: PostgreSQL's makefiles make them
  # on their own only when called from the top, not from another make.
  BUILD_COMMAND $(MAKE) -s -C src/backend generated-headers
        COMMAND $(MAKE) -s -C src/interfaces/libpq
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${_pq_dir}/lib
          COMMAND ${CMAKE_COMMAND} -E copy src/interfaces/libpq/libpq.dll ${_pq_dll}
          COMMAND ${CMAKE_COMMAND} -E copy src/interfaces/libpq/libpq.a ${_pq_implib}
          COMMAND ${CMAKE_COMMAND} -E copy src/interfaces/libpq/libpq-fe.h
                  src/include/postgres_ext.h src/include/pg_config_ext.h ${_pq_include}
  BUILD_BYPRODUCTS ${_pq_dll} ${_pq_implib}
  LOG_CONFIGURE 1
  LOG_OUTPUT_ON_FAILURE 1)

add_library(Quirv::libpq SHARED IMPORTED GLOBAL)
set_target_properties(Quirv::libpq PROPERTIES
  IMPORTED_LOCATION ${_pq_dll}
  IMPORTED_IMPLIB ${_pq_implib}
  INTERFACE_INCLUDE_DIRECTORIES ${_pq_include})
add_dependencies(Quirv::libpq quirv_libpq_build)
