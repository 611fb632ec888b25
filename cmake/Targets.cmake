# ms_library(<name> [DIR <dir>] [DEPS <targets...>])
# A static library from every .cpp/.h beside the calling CMakeLists.txt (not recursing into
# sub-folders that have a CMakeLists.txt of their own).
function(ms_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_INCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  ms_static_or_interface(${name} "${srcs}" "${ARG_DEPS}")
endfunction()

# A static library from `srcs`, or an interface target while the folder has no sources yet,
# so that targets depending on it still configure.
function(ms_static_or_interface name srcs deps)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|c|qrc)$")
  if(srcs)
    add_library(${name} STATIC ${ARGV1})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

# ms_test(<name> [DEPS <targets...>] [SOURCES ...] [LABELS ...])
# One test program from every *_test.cpp beside the calling CMakeLists.txt, with the shared
# test main (a Qt application on the offscreen platform) and GoogleTest; each test case is
# registered with CTest on its own.
function(ms_test name)
  cmake_parse_arguments(ARG "NO_QT_MAIN" "" "DEPS;SOURCES;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  if(ARG_NO_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ms_test_support GTest::gtest GTest::gmock)
  endif()
  target_compile_definitions(${name} PRIVATE
    MS_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MS_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A parameterised case is named by its suite's name generator alone: the printed value of a
  # parameter may hold the bytes of pointers, which differ from one build to the next.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}")
endfunction()
