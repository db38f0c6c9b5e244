# Builds the Debian package from the build tree and has lintian check it: no errors (its
# warnings are printed for whoever reads the test's output).
#   cmake -DBUILD_DIR=... -DOUT=... -DLINTIAN=... -P check_package.cmake
foreach(_var BUILD_DIR OUT LINTIAN)
  if(NOT ${_var})
    message(FATAL_ERROR "${_var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${_out}${_err}")
endif()
file(GLOB _debs "${OUT}/*.deb")
list(LENGTH _debs _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT}, found: ${_debs}")
endif()
execute_process(COMMAND "${LINTIAN}" --fail-on error --no-tag-display-limit ${_debs}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
message("${_out}${_err}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "lintian found errors in ${_debs}")
endif()
