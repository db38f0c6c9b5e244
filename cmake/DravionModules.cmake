# dravion_core_module(NAME [DEPS ...])
# Builds every .cpp of src/core/NAME into the static library core_NAME.
# A folder with headers only becomes an INTERFACE library.
function(dravion_core_module name)
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp")
  if(_src)
    add_library(core_${name} STATIC ${_src})
    target_include_directories(core_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src/core")
    target_link_libraries(core_${name} PUBLIC ${ARGN} Threads::Threads)
    target_compile_definitions(core_${name} PRIVATE DRAVION_DATA_DIR="${DRAVION_DATA_DIR}")
  else()
    add_library(core_${name} INTERFACE)
    target_include_directories(core_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src/core")
    target_link_libraries(core_${name} INTERFACE ${ARGN} Threads::Threads)
  endif()
endfunction()

# dravion_test(NAME DIR LIBS...)
# One GoogleTest executable per test folder, every test registered in CTest.
function(dravion_test name dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    DRAVION_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DRAVION_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${name}")
endfunction()
