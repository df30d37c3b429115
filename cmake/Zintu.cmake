# One QtTest executable per source folder; ctest runs it offscreen.
# PLAIN: in the sanitizer build, the test's own code is compiled without the sanitizers (at -O0,
# as every test's: optimising it saved nothing measurable), and each of its LIBRARIES that has a
# plain twin (zintu_plain_twin) is linked as that twin: for a test that measures a library over
# thousands of inputs, where the sanitizers would only check the same code again for minutes. The
# library keeps its sanitizer coverage through the other tests that use it; the test still runs
# under the sanitizers' runtime, with every other library it loads (and every program it starts)
# sanitized, and with a lighter allocator (tests/common/PlainTest.cpp). In the release build PLAIN
# changes nothing.
function(zintu_add_test name)
    cmake_parse_arguments(ARG "PLAIN" "TIMEOUT;COST" "SOURCES;LIBRARIES;LAUNCHER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_PLAIN AND ZINTU_SANITIZE)
        set(libraries "")
        foreach(library IN LISTS ARG_LIBRARIES)
            if(TARGET ${library}_plain)
                list(APPEND libraries ${library}_plain)
            else()
                list(APPEND libraries ${library})
            endif()
        endforeach()
        set(ARG_LIBRARIES ${libraries})
        zintu_without_sanitizers(${name})
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/PlainTest.cpp)
    endif()
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    # No absolute path reaches the compiler, so the compile cache serves any checkout: the program
    # is found from the test's own folder (zintuBinary() in TestTools.h), and QtTest's default
    # build-folder define, which QFINDTESTDATA alone uses, becomes relative.
    get_target_property(zintu_dir zintu RUNTIME_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH zintu_from_test ${CMAKE_CURRENT_BINARY_DIR} ${zintu_dir})
    target_compile_definitions(${name} PRIVATE ZINTU_BINARY="${zintu_from_test}/$<TARGET_FILE_NAME:zintu>"
        ZINTU_LIB_FROM_BIN="${ZINTU_LIB_FROM_BIN}")
    set_target_properties(${name} PROPERTIES QT_TESTCASE_BUILDDIR ".")
    # In the sanitizer build a test program's own code compiles without optimisation: it drives the
    # program and the libraries, which keep -O1, and its large sources took twice as long to
    # compile at -O1, most of it in the optimiser. The sanitizers check it all the same.
    if(ZINTU_SANITIZE)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    add_dependencies(${name} zintu)
    # A plain test's code cannot read the sanitizer build's precompiled headers, which were made
    # with the sanitizers on.
    if(ZINTU_TEST_PCH AND NOT (ARG_PLAIN AND ZINTU_SANITIZE))
        # Some libraries bring -pthread with them, and a precompiled header holds whether it was
        # on: every test and its header have it.
        target_compile_options(${name} PRIVATE -pthread)
        # At the end of the folder, once its CMakeLists.txt has linked whatever else the test needs.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL zintu_test_pch_for [[${name}]])")
    endif()
    add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    zintu_test_entry(${name} TIMEOUT "${ARG_TIMEOUT}" COST "${ARG_COST}")
endfunction()

# Compiles `target` without the sanitizers, in the sanitizer build: the options that the build
# gives every target (CMakeLists.txt) less the sanitizers' and their -O1, which leaves the build
# type's -O2. An executable still links with them, so that the sanitizers' runtime is there for
# the sanitized libraries it loads.
function(zintu_without_sanitizers target)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize|^-fno-omit-frame-pointer$|^-O1$")
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        get_target_property(options ${target} LINK_OPTIONS)
        list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
        set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
endfunction()

# In the sanitizer build, a second copy of the shared library `target`, <target>_plain, compiled
# optimised and without the sanitizers from the same sources, for the PLAIN tests (zintu_add_test)
# that link it in its place. Made once the calling folder has given the library all its sources
# (its resources among them); not installed, and built only for the tests that link it.
function(zintu_plain_twin target)
    if(ZINTU_SANITIZE)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL zintu_plain_twin_now [[${target}]])")
    endif()
endfunction()

function(zintu_plain_twin_now target)
    set(twin ${target}_plain)
    get_target_property(sources ${target} SOURCES)
    add_library(${twin} SHARED EXCLUDE_FROM_ALL ${sources})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                     LINK_OPTIONS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES AUTOMOC AUTORCC)
        get_target_property(value ${target} ${property})
        if(value)
            set_target_properties(${twin} PROPERTIES ${property} "${value}")
        endif()
    endforeach()
    zintu_without_sanitizers(${twin})
    set_target_properties(${twin} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${ZINTU_LIBDIR})
endfunction()

# What every ctest entry shares, whether zintu_add_test made it or a folder added a second entry
# for one of a test program's functions. TIMEOUT: seconds in the release build (300 unless given).
# ENVIRONMENT: added to the shared one.
function(zintu_test_entry name)
    cmake_parse_arguments(ARG "" "TIMEOUT;COST" "ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # A timeout only catches a hang: the sanitizer build runs several times slower, and more so
    # when every core runs a test.
    if(ZINTU_SANITIZE)
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    # QtTest stops a function after five minutes of its own, whatever the entry allows: a slow
    # function on a loaded machine was aborted well inside its entry's time. Its watchdog now
    # fires shortly before ctest's, so a real hang still ends with QtTest's stack trace.
    math(EXPR function_ms "${ARG_TIMEOUT} * 950")
    # COST: the seconds a slow test takes on two cores in the sanitizer build. ctest starts the
    # costliest first, and a fresh clone has no record of earlier runs to learn it from: started
    # last, a slow test ran on alone at the end.
    if(ARG_COST)
        set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    # Libraries that keep process-wide allocations until exit (listed there) are not our leaks.
    # The leak checker stays quiet about suppressions it used: tests compare the program's stderr.
    set(environment QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=${function_ms}
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/common/lsan.supp:print_suppressions=0
        ${ARG_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()

# A second entry for a test program run another way (one function, another screen): its parent's
# timeout and environment, with ENVIRONMENT added.
function(zintu_test_like name parent)
    cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
    get_test_property(${parent} TIMEOUT timeout)
    get_test_property(${parent} ENVIRONMENT environment)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment};${ARG_ENVIRONMENT}")
endfunction()

# With clang, the test programs share precompiled QtTest headers (parsing them was a third of a
# test source's compile). Which of Qt's headers' variants a test needs depends on the Qt modules it
# links, directly or through the libraries' public links: QtTest's main and its string helpers
# change with QT_GUI_LIB, QT_WIDGETS_LIB and QT_NETWORK_LIB. One header is built for each set of
# those three, each stating all three (-D or -U), so that clang refuses a test compiled with a set
# other than its header's instead of compiling it against the wrong one.
set(ZINTU_PCH_MODULES Gui Network Widgets)

# Qt modules (of ZINTU_PCH_MODULES) whose compile definitions reach `target`.
function(zintu_qt_modules_of target out)
    set(seen "")
    get_target_property(queue ${target} LINK_LIBRARIES)
    set(found "")
    while(queue)
        list(POP_FRONT queue item)
        if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        foreach(module IN LISTS ZINTU_PCH_MODULES)
            if(item STREQUAL "Qt6::${module}" OR item STREQUAL "Qt::${module}")
                list(APPEND found ${module})
            endif()
        endforeach()
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
        endif()
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
        if(next)
            list(APPEND queue ${next})
        endif()
    endwhile()
    list(REMOVE_DUPLICATES found)
    list(SORT found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Gives test `name` the precompiled headers of its set of Qt modules, made on first use by a target
# that links Qt's modules of that set and nothing else.
function(zintu_test_pch_for name)
    zintu_qt_modules_of(${name} modules)
    string(REPLACE ";" "_" variant "pch_${modules}")
    set(owner zintu_test_${variant})
    if(NOT TARGET ${owner})
        set(main ${PROJECT_BINARY_DIR}/tests/pch/${variant}.cpp)
        file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
        add_executable(${owner} EXCLUDE_FROM_ALL ${main})
        target_link_libraries(${owner} PRIVATE Qt6::Test)
        set(headers <QtTest>)
        foreach(module IN LISTS ZINTU_PCH_MODULES)
            string(TOUPPER ${module} upper)
            if(module IN_LIST modules)
                target_link_libraries(${owner} PRIVATE Qt6::${module})
                list(APPEND headers <Qt${module}>)
            else()
                target_compile_options(${owner} PRIVATE -UQT_${upper}_LIB)
            endif()
        endforeach()
        set_target_properties(${owner} PROPERTIES QT_TESTCASE_BUILDDIR ".")
        target_compile_options(${owner} PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp")
        if(ZINTU_SANITIZE)
            target_compile_options(${owner} PRIVATE -O0)
        endif()
        target_precompile_headers(${owner} PRIVATE ${headers})
    endif()
    target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

# With clang, the program's libraries share precompiled QtCore headers, and QtGui's where they link
# it: a library's batches each parsed them again. Qt's own modules don't change these headers, so
# two are enough; -pthread, which some libraries bring and a precompiled header records, is on for
# all of them.
function(zintu_library_pch target)
    if(ZINTU_TEST_PCH)
        target_compile_options(${target} PRIVATE -pthread)
        cmake_language(EVAL CODE "cmake_language(DEFER CALL zintu_library_pch_for [[${target}]])")
    endif()
endfunction()

function(zintu_library_pch_for target)
    zintu_qt_modules_of(${target} modules)
    set(owner zintu_library_pch_core)
    set(headers <QtCore>)
    if("Gui" IN_LIST modules)
        set(owner zintu_library_pch_gui)
        list(APPEND headers <QtGui>)
    endif()
    if(NOT TARGET ${owner})
        set(source ${PROJECT_BINARY_DIR}/src/pch/${owner}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' own translation unit.\n")
        # An object library: compiled as the shared libraries are, without a define of its own.
        add_library(${owner} OBJECT EXCLUDE_FROM_ALL ${source})
        target_link_libraries(${owner} PRIVATE Qt6::Core)
        if("Gui" IN_LIST modules)
            target_include_directories(${owner} PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
        endif()
        target_compile_options(${owner} PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp")
        target_precompile_headers(${owner} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# Every library sees src/ as its include root, so an include names its layer:
# #include "framework/OutputWriter.h".
# LIBS are the libraries whose headers this library's own headers include: they reach every user.
# Whatever only the sources need goes in PRIVATE_LIBS; a user that needs it too links it itself.
# PACKAGES are the Debian packages that building or running this library needs, each with a
# comment saying why; scripts/setup-deps reads them from the calling CMakeLists.txt as text, before
# CMake ever runs, and CMake ignores them.
# Libraries are shared, in the program's library folder, so that a family loaded later finds the
# same framework, engines and singletons as the program that loads it.
function(zintu_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS;PACKAGES" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    zintu_unity(${name})
    zintu_library_pch(${name})
    zintu_install_library(${name})
endfunction()

# A shared library of the program: built into and installed in its library folder, where the
# libraries beside it and the executable find it.
function(zintu_install_library name)
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${ZINTU_LIBDIR}
        INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${name} LIBRARY DESTINATION ${ZINTU_LIBDIR} NAMELINK_SKIP)
endfunction()

# One operation family: every source and view in the calling folder becomes the shared library
# zintu_<name> and the QML module <URI>, whose views load from qrc:/<URI as a path>/<View>.qml
# and may import Zintu.Ui; an operation names its view with ZINTU_VIEW("<View>"). Beside it, the
# plugin families/<name>.so carries the family's operations as data (written at build time from
# the descriptors by zintu-describe) and hands over the library's operations when the program
# loads it. Tests link zintu_<name> directly. LIBS, PRIVATE_LIBS and PACKAGES as for
# zintu_add_library: a family lists the packages it needs itself rather than in setup-deps.
function(zintu_add_operation_family name)
    cmake_parse_arguments(ARG "" "URI" "LIBS;PRIVATE_LIBS;PACKAGES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    file(GLOB views CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    string(REPLACE "." "/" uri_path ${ARG_URI})
    set(target zintu_${name})
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/family)

    # What the plugin asks of the library: its list of operation classes.
    string(MAKE_C_IDENTIFIER ${name} symbol_name)
    set(ZINTU_FAMILY_SYMBOL zintu_family_operations_${symbol_name})
    file(CONFIGURE OUTPUT ${generated}/FamilyOperations.cpp CONTENT [=[
// Generated by CMake: the operation classes of this family's library, for its plugin.
#include "framework/Operation.h"

extern "C" Q_DECL_EXPORT const zintu::LibraryOperations* @ZINTU_FAMILY_SYMBOL@() {
    return &zintu::detail::libraryOperations();
}
]=] @ONLY)

    qt_add_library(${target} SHARED)
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        NO_PLUGIN
        SOURCES ${sources} ${generated}/FamilyOperations.cpp
        QML_FILES ${views}
        OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    )
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    zintu_qml_cache(${target})
    zintu_unity(${target})
    zintu_library_pch(${target})
    # The views import Zintu.Ui, which only a QML engine needs: the window, which links it, shows
    # them. A headless run of an operation maps neither Zintu.Ui nor Qt Quick.
    target_link_libraries(${target} PUBLIC zintu_framework ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_definitions(${target} PRIVATE ZINTU_QML_PREFIX="qrc:/${uri_path}/")
    zintu_install_library(${target})

    # The plugin: the descriptors as data, written from the built library.
    set(metadata ${generated}/${name}.json)
    add_custom_command(OUTPUT ${metadata}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:zintu-describe> $<TARGET_FILE:${target}> ${ZINTU_FAMILY_SYMBOL} ${name} ${metadata}
        DEPENDS zintu-describe ${target}
        COMMENT "Describing the ${name} family's operations"
        VERBATIM)
    add_custom_target(${target}_metadata DEPENDS ${metadata})
    string(MAKE_C_IDENTIFIER "Zintu_${name}_Family" plugin_class)
    file(CONFIGURE OUTPUT ${generated}/FamilyPlugin.cpp CONTENT [=[
// Generated by CMake: the plugin of the @name@ family.
#include "framework/OperationFamily.h"

#include <QObject>

extern "C" const zintu::LibraryOperations* @ZINTU_FAMILY_SYMBOL@();

class @plugin_class@ final : public QObject, public zintu::FamilyPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZintuFamilyPlugin_iid FILE "@name@.json")
    Q_INTERFACES(zintu::FamilyPlugin)

public:
    const zintu::LibraryOperations& operations() const override { return *@ZINTU_FAMILY_SYMBOL@(); }
};

#include "FamilyPlugin.moc"
]=] @ONLY)
    set(plugin ${target}_family)
    add_library(${plugin} MODULE ${generated}/FamilyPlugin.cpp)
    target_link_libraries(${plugin} PRIVATE ${target} zintu_framework Qt6::Core)
    set_target_properties(${plugin} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${ZINTU_FAMILYDIR}
        INSTALL_RPATH "$ORIGIN/.."
        AUTOGEN_TARGET_DEPENDS ${target}_metadata)
    # moc copies the metadata into the plugin's object, but Ninja decides whether that object is
    # stale before moc has run: without this, a build that changes which operations the family
    # holds leaves the plugin naming the old ones until the next build.
    set_source_files_properties(${generated}/FamilyPlugin.cpp PROPERTIES OBJECT_DEPENDS ${metadata})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${ZINTU_FAMILYDIR})
    set_property(GLOBAL APPEND PROPERTY ZINTU_FAMILY_PLUGINS ${plugin})
endfunction()

# The QML modules' compiled caches. The sanitizer build keeps their byte code, so that a view that
# does not compile still fails the build and every view loads from its cache, but not the C++ that
# the QML compiler writes for the release build's speed: compiling that took an eighth of the
# build, and the tests run every view either way.
# Each view's cache is a source of its own that includes Qt's QML headers, whose parsing was most
# of its compile: a module's caches compile in batches, as the libraries' sources do (each view's
# code is in a namespace of its own). The batches include them by their path from the batch.
function(zintu_qml_cache target)
    if(ZINTU_SANITIZE)
        set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
    if(ZINTU_UNITY_BATCH LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/${target}_.*_qml\\.cpp$")
    set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    set(batch "")
    set(n 0)
    set(i 0)
    list(LENGTH sources count)
    foreach(source IN LISTS sources)
        list(APPEND batch ${source})
        math(EXPR n "${n} + 1")
        list(LENGTH batch size)
        if(size EQUAL ZINTU_UNITY_BATCH OR n EQUAL count)
            if(size GREATER 1)
                math(EXPR i "${i} + 1")
                set(content "// Generated by CMake (zintu_qml_cache): one translation unit for these views' caches.\n")
                foreach(path IN LISTS batch)
                    file(RELATIVE_PATH relative ${unity_dir} ${path})
                    string(APPEND content "#include \"${relative}\"\n")
                endforeach()
                set(unity ${unity_dir}/${target}_qml_${i}.cpp)
                file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
                set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
                target_sources(${target} PRIVATE ${unity})
            endif()
            set(batch "")
        endif()
    endforeach()
endfunction()

# Batches of a library's sources, each compiled as one translation unit, so that the headers they
# share (Qt's above all) are parsed once a batch rather than once a file: that parsing was most of
# the build's time. A batch includes its sources by their path under src/, so that the compile
# cache serves every checkout. Two sources that define the same file-local name (a constant or a
# helper in an anonymous namespace, a macro) never share a batch: the names are read from the
# lines that begin in the first column, which is where clang-format puts every definition at
# namespace scope. A source with SKIP_UNITY_BUILD_INCLUSION, or with a using-directive at namespace
# scope, is compiled on its own.
set(ZINTU_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one translation unit (1: each alone)")
function(zintu_unity target)
    if(ZINTU_UNITY_BATCH LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT path MATCHES "\\.cpp$" OR NOT path MATCHES "^${PROJECT_SOURCE_DIR}/src/")
            continue()
        endif()
        get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
            continue()
        endif()
        file(STRINGS ${path} lines REGEX "^[A-Za-z#[]")
        set(names "")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^(\\[\\[[^]]*\\]\\] *)+" "" line "${line}")
            if(line MATCHES "^using namespace " OR line MATCHES "^namespace [A-Za-z_0-9]+ *=")
                set(alone ON)
                break()
            elseif(line MATCHES "^#define +([A-Za-z_0-9]+)")
                list(APPEND names ${CMAKE_MATCH_1})
            elseif(line MATCHES "^#|^(namespace|return|if|else|for|while|do|switch|case|default|template|extern|public|private|protected|friend|static_assert)[^A-Za-z_0-9]")
                continue()
            elseif(line MATCHES "^using +([A-Za-z_0-9]+) *=")
                list(APPEND names ${CMAKE_MATCH_1})
            elseif(line MATCHES "^using ")
                continue()
            elseif(line MATCHES "^(struct|class|union|enum class|enum struct|enum) +([A-Za-z_0-9]+)")
                list(APPEND names ${CMAKE_MATCH_2})
            elseif(line MATCHES "^[A-Z_0-9]+\\(([A-Za-z_0-9]+)")
                # A macro that defines what it is given, such as a logging category.
                list(APPEND names ${CMAKE_MATCH_1})
            elseif(line MATCHES "^([^(={[;]*[^A-Za-z_0-9:(={[;])?([A-Za-z_][A-Za-z_0-9]*) *[(={[;]")
                list(APPEND names ${CMAKE_MATCH_2})
            endif()
        endforeach()
        if(alone)
            continue()
        endif()
        list(APPEND files ${path})
        string(MAKE_C_IDENTIFIER ${path} key)
        set(names_${key} ${names})
    endforeach()

    # Each source goes into the first batch with room that defines none of its names.
    set(batches 0)
    set(batch_0 "")
    set(taken_0 "")
    foreach(path IN LISTS files)
        string(MAKE_C_IDENTIFIER ${path} key)
        set(chosen "")
        foreach(i RANGE ${batches})
            list(LENGTH batch_${i} size)
            if(size GREATER_EQUAL ZINTU_UNITY_BATCH)
                continue()
            endif()
            set(clash OFF)
            foreach(name IN LISTS names_${key})
                if(name IN_LIST taken_${i})
                    set(clash ON)
                    break()
                endif()
            endforeach()
            if(NOT clash)
                set(chosen ${i})
                break()
            endif()
        endforeach()
        if(chosen STREQUAL "")
            math(EXPR batches "${batches} + 1")
            set(chosen ${batches})
            set(batch_${chosen} "")
            set(taken_${chosen} "")
        endif()
        list(APPEND batch_${chosen} ${path})
        list(APPEND taken_${chosen} ${names_${key}})
    endforeach()

    foreach(i RANGE ${batches})
        list(LENGTH batch_${i} size)
        if(size LESS 2)
            continue()
        endif()
        set(content "// Generated by CMake (zintu_unity): one translation unit for these sources.\n")
        foreach(path IN LISTS batch_${i})
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${path})
            string(APPEND content "#include \"${relative}\"\n")
        endforeach()
        set(unity ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${i}.cpp)
        file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
        set_source_files_properties(${batch_${i}} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE ${unity})
        # GCC takes an included source for a header, where a class with a member of a file-local
        # type would be a fault; in the source's own translation unit it is not.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            set_source_files_properties(${unity} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        endif()
    endforeach()
endfunction()
