# One static library per folder of core, so that a folder being worked on
# never breaks the build of the others, and each program links what it uses.
#
#   conciliacao_module(NAME <name> DIR <folder under src/core> [DEPS <targets>...])
#
# creates the target core_<name> from every .cpp of the folder.
function(conciliacao_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/${M_DIR}/*.cpp)
  if(M_SOURCES)
    add_library(core_${M_NAME} STATIC ${M_SOURCES})
    target_include_directories(core_${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src/core)
    target_link_libraries(core_${M_NAME} PUBLIC ${M_DEPS})
    target_compile_options(core_${M_NAME} PRIVATE -Wall -Wextra)
  else()
    add_library(core_${M_NAME} INTERFACE)
    target_include_directories(core_${M_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src/core)
    target_link_libraries(core_${M_NAME} INTERFACE ${M_DEPS})
  endif()
endfunction()

# A GoogleTest program made of every .cpp under tests/<DIR>, registered with ctest.
#   conciliacao_test(NAME <name> DIR <folder under tests> DEPS <targets>...)
function(conciliacao_test)
  cmake_parse_arguments(T "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${T_DIR}/*.cpp)
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(test_${T_NAME} ${T_SOURCES})
  target_link_libraries(test_${T_NAME} PRIVATE ${T_DEPS} GTest::gtest_main Threads::Threads)
  target_include_directories(test_${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_${T_NAME} PRIVATE
    CONCILIACAO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CONCILIACAO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(test_${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
