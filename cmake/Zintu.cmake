# One QtTest executable per source folder; ctest runs it offscreen.
function(zintu_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    # No absolute path reaches the compiler, so the compile cache serves any checkout: the program
    # is found from the test's own folder (zintuBinary() in TestTools.h), and QtTest's default
    # build-folder define, which QFINDTESTDATA alone uses, becomes relative.
    get_target_property(zintu_dir zintu RUNTIME_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH zintu_from_test ${CMAKE_CURRENT_BINARY_DIR} ${zintu_dir})
    target_compile_definitions(${name} PRIVATE ZINTU_BINARY="${zintu_from_test}/$<TARGET_FILE_NAME:zintu>")
    set_target_properties(${name} PROPERTIES QT_TESTCASE_BUILDDIR ".")
    add_dependencies(${name} zintu)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Libraries that keep process-wide allocations until exit (listed there) are not our leaks.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/common/lsan.supp")
endfunction()
