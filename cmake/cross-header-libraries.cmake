# Cross-build: the header-only libraries CLI11 and nlohmann_json are taken
# from the build machine's packages, but without the machine's own system
# include folder, whose C library headers are not the target's. Their
# headers are linked into a folder of their own in the build directory.
set(_quirv_cross_include ${CMAKE_BINARY_DIR}/_deps/include)
file(MAKE_DIRECTORY ${_quirv_cross_include})

function(quirv_cross_header_library target header subdir)
  find_path(_dir_${subdir} ${header} PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT _dir_${subdir})
    message(FATAL_ERROR "${header} not found: install the package that ships ${target}")
  endif()
  if(NOT EXISTS ${_quirv_cross_include}/${subdir})
    file(CREATE_LINK ${_dir_${subdir}}/${subdir} ${_quirv_cross_include}/${subdir} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_quirv_cross_include})
endfunction()

quirv_cross_header_library(CLI11::CLI11 CLI/CLI.hpp CLI)
quirv_cross_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann)
