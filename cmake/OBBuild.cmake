# Shared helpers for every target of the project.
#
#   ob_add_gtest(<name> SOURCES ... LIBS ... [QT] [GUI] [XVFB] [SANITIZED] [TIMEOUT s] [COST s] [LABELS ...])
#       one test executable, one CTest test, with a private HOME and XDG folders.
#       QT gives a QCoreApplication (GUI a QApplication on the offscreen platform;
#       with XVFB, on the X11 platform under Xvfb instead, see ob_add_xvfb_test).
#       Every test program can include testsupport/OutsidePeers.h: a test whose
#       outside peer set-up installs is missing is skipped, or failed under CI=true.
#       SANITIZED (the views' tests) also builds it in the sanitizer tree
#       (OB_FUZZ: address and undefined behaviour sanitizers) and, when
#       OB_FUZZ_BUILD_DIR names that tree, runs it from there as <name>_sanitized.
#       TIMEOUT bounds a hang of what the test checks (see _ob_timeout); COST,
#       about its seconds on a loaded machine, starts a long test early.
#   ob_add_xvfb_test(<name> <test target> [TIMEOUT s])
#       the test program once more on the X11 platform under Xvfb.
#   ob_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir> [SECONDS n] [DICT <file>])
#       a libFuzzer target. In the normal build it is a replay program that runs
#       the seed corpus as a test; when OB_FUZZ_BUILD_DIR names a clang build,
#       a second test fuzzes for a few seconds with that build's binary, given
#       the libFuzzer dictionary DICT when there is one.
#   ob_unity_exclude(<target> <source> ...)
#       compiles the sources on their own, outside the target's unity batches
#       (below): for a file whose file-local names clash with another's.
#   ob_finish()
#       called once at the end of the top folder, when every target is defined:
#       turns AUTOMOC off for every target none of whose files declares a
#       Q_OBJECT, Q_GADGET or Q_NAMESPACE (ob_moc_only_where_needed), gives the
#       test programs, and the other libraries and programs, their precompiled
#       headers (_ob_share_test_pch, _ob_share_code_pch), gives every target
#       of ours the project's warnings (and -Werror under OB_WERROR) and checks
#       that none takes them back (_ob_warnings_for_every_target) and, in the
#       sanitizer tree, instruments for coverage only the code a fuzzer links.
#       New targets and files need nothing of it.
#   Test programs' own code is compiled at -O0 without debug information in a
#   Release or RelWithDebInfo tree; the libraries they test keep the tree's flags.

# The compiler cache, shared by the checkouts (./test sets CCACHE_BASEDIR).
# It caches a compile that uses precompiled headers (_ob_share_test_pch,
# _ob_share_code_pch) only with this sloppiness; it still hashes the
# precompiled file itself.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${CCACHE_PROGRAM}")
endif()

# Unity builds. Every target compiles its sources in batches of eight, each
# batch one translation unit that includes them in turn, so the headers they
# share are parsed, and the templates they share instantiated, once a batch; a
# new source joins a batch by itself. A file whose file-local names (an
# anonymous namespace's, static functions and variables, using declarations,
# macros) clash with another file's of its batch ("redefinition of ..." or an
# ambiguous name) is compiled on its own, written in the CMakeLists.txt that
# adds it:
#     ob_unity_exclude(<target> <source> ...)
# Renaming the clashing name is as good when it is a plain helper. OB_UNITY=OFF
# builds every file on its own, which shows an include a file needs and lacks;
# the libraries of the test tree are built in smaller batches
# (OB_LIBRARY_UNITY_BATCH, below).
option(OB_UNITY "Compile the sources of each target in batches" ON)
set(CMAKE_UNITY_BUILD ${OB_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

function(ob_unity_exclude target)
  # A test target does not exist in a tree that builds no tests.
  if(TARGET ${target})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# A library source that takes long to compile by itself (about ten seconds
# and more) joins no batch where the libraries' batches are small, so that a line
# in it or in a batch mate costs one file's compile, not both; in the batches
# of eight it joins as any other. Written in the CMakeLists.txt that adds it:
#     ob_compile_alone(<target> <source> ...)
function(ob_compile_alone target)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    set_property(TARGET ${target} APPEND PROPERTY OB_COMPILE_ALONE ${source})
  endforeach()
endfunction()

# A program of one source gains nothing from a batch, and its own file name
# keeps its object shared with other checkouts through the compiler cache.
function(_ob_unity_only_for_several target)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(count LESS 2)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# Both trees build without a warning, so CI makes any new one an error: one
# that nobody reads would soon be one among hundreds. Set where the tree is
# configured (./test under CI=true); a tree configured without it keeps it off.
if("$ENV{CI}" STREQUAL "true")
  set(_ob_werror_default ON)
else()
  set(_ob_werror_default OFF)
endif()
option(OB_WERROR "Turn the project's warnings into errors" ${_ob_werror_default})

set(OB_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)
if(OB_WERROR)
  list(APPEND OB_WARNING_FLAGS -Werror)
endif()
# Flags that would take back what OB_WARNING_FLAGS gives: a target or file of
# ours, or a library it links, that sets one fails the configure
# (_ob_check_warnings). --no-warnings is GCC's long -w, -Wno-everything clang's
# silence of every warning; -Wno-error=<name> (OB_WARNING_UNDOER_PREFIXES)
# keeps one warning from failing the build, which is how a warning nobody
# reads starts. Turning one warning off for a reason (-Wno-unused-parameter)
# stays allowed: that one is not printed at all.
set(OB_WARNING_UNDOERS -w --no-warnings -Wno-everything -Wno-error -Wno-all -Wno-extra)
set(OB_WARNING_UNDOER_PREFIXES -Wno-error=)

# The project's warning set for one target. ob_finish() gives it to every
# target of ours, so no CMakeLists.txt calls it.
function(_ob_warnings target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  # At -O3 (a Release build) GCC 12 misreads std::string's own code once it is
  # inlined into a concatenation such as "x" + std::string(name), the way
  # three hundred lines of ours build text: it warns of a copy of more than
  # half the address space, of overlapping copies, or of a pointer past every
  # object, on a path no string takes. Which lines it flags changes with what
  # else a unity batch or the precompiled headers hold, so rewriting the lines
  # it names today only moves the warnings. Other compilers and levels keep
  # these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} BEFORE PRIVATE
      "$<$<CONFIG:Release>:-Wno-stringop-overflow;-Wno-restrict;-Wno-array-bounds>")
  endif()
  # First among the target's own options, where a target's own choice (a
  # warning it turns off for one reason) comes after and holds.
  target_compile_options(${target} BEFORE PRIVATE ${OB_WARNING_FLAGS})
endfunction()

# A program is linked again when a shared library of ours it links changes
# only where its own objects changed too: what it calls of the library is
# found when it runs, so a line in the editor framework no longer relinks the
# hundred and sixty programs that load it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# The spreadsheet library (SaveRule, RazadUved, SheetXLSX, SheetCSV) and the
# application's libraries are linked into the application, and are static
# where it is built to be run (./run) and in the sanitizer tree. A tree that
# builds the tests builds them shared, as the editor framework always is, so
# that a line in one of them links that library again and none of the two
# hundred programs that load it. Their folders give ${OB_LIBRARY_TYPE} as the
# type; the programs find them in the tree's lib/ by the run path CMake writes.
if(OB_TESTS AND NOT OB_FUZZ)
  set(_ob_shared_default ON)
else()
  set(_ob_shared_default OFF)
endif()
option(OB_SHARED_LIBRARIES "Build the spreadsheet library and the application's libraries shared" ${_ob_shared_default})
if(OB_SHARED_LIBRARIES)
  set(OB_LIBRARY_TYPE SHARED)
else()
  set(OB_LIBRARY_TYPE STATIC)
endif()

# Where the libraries are shared, a line in one of their sources costs the
# compile of what holds it and one link: in a batch of eight that compile is
# two to three times its largest file's alone (a spreadsheet format batch
# 31 s, the file in it 13.6 s), so there a library's files compile in threes
# and its slowest alone (_ob_library_unity, ob_compile_alone). Each file
# alone parses its headers again: every file alone, the libraries of the test
# tree took 1,000 core-seconds cold, in threes 770, in eights about 640. The
# tree that builds the application to be run and the sanitizer tree keep the
# batches of eight.
# OB_LIBRARY_UNITY_BATCH is the batch of a library's sources; 0 or 1, none.
if(OB_SHARED_LIBRARIES)
  set(_ob_library_batch_default 3)
else()
  set(_ob_library_batch_default ${CMAKE_UNITY_BUILD_BATCH_SIZE})
endif()
set(OB_LIBRARY_UNITY_BATCH ${_ob_library_batch_default} CACHE STRING
  "How many sources of a library compile as one unit (0: each on its own)")

# lld links the few hundred test programs in a fraction of GNU ld's time; a
# compiler or system without it keeps the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" OB_HAVE_LLD)
if(OB_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(OB_SANITIZE)
  add_compile_options(-fsanitize=${OB_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${OB_SANITIZE})
endif()

if(OB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OB_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage instrumentation (fuzzer-no-link) only for the code a fuzzer links
  # (_ob_coverage_for_fuzzers): the views' sanitized tests do not need it, and
  # it costs a sixth of their compile time.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
  # The tests marked SANITIZED, built here as well.
  add_custom_target(sanitized-tests)
endif()

set(OB_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
  "QTWEBENGINE_DISABLE_SANDBOX=1"
  "QT_LOGGING_RULES=qt.webenginecontext.debug=false"
  "LC_ALL=C.UTF-8")

# Undefined behaviour ends a sanitized test like a memory error does, instead
# of being printed and passed over.
set(OB_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# A test's own code is compiled once and runs for seconds, against libraries
# built as for release, where the time goes: -O0 without debug information
# compiles it in a tenth to a quarter less time than -O1, and in about two
# thirds of the time of the tree's -O2 -g1. A Debug build keeps its own flags.
# In the sanitizer tree the same holds, and its line tables stay for the
# sanitizers' stack traces.
function(_ob_test_code_optimisation target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    if(OB_FUZZ)
      target_compile_options(${target} PRIVATE -O0)
    else()
      target_compile_options(${target} PRIVATE -O0 -g0)
    endif()
  endif()
endfunction()

function(ob_add_gtest name)
  cmake_parse_arguments(T "QT;GUI;XVFB;SANITIZED" "TIMEOUT;COST;DATA_DIR" "SOURCES;LIBS;LABELS" ${ARGN})
  if((OB_FUZZ AND NOT T_SANITIZED) OR (NOT OB_FUZZ AND NOT OB_TESTS))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  _ob_unity_only_for_several(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE OBTestMainGui)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE OBTestMainCore)
  else()
    target_link_libraries(${name} PRIVATE OBTestMainPlain)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock OBTestPeers ${T_LIBS})
  _ob_test_code_optimisation(${name})
  set_property(GLOBAL APPEND PROPERTY OB_TEST_PROGRAMS ${name})
  # Fixtures live in <Target>/tests/data (or beside the test's own folder),
  # unless DATA_DIR names another.
  if(NOT T_DATA_DIR)
    set(T_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/data")
  endif()
  target_compile_definitions(${name} PRIVATE OB_TEST_DATA_DIR="${T_DATA_DIR}")
  if(OB_FUZZ)
    # Run from the main tree, beside the test's own entry.
    add_dependencies(sanitized-tests ${name})
    return()
  endif()
  if(T_XVFB)
    # Only there: on the offscreen platform it could check nothing.
    ob_add_xvfb_test(${name} ${name} TIMEOUT "${T_TIMEOUT}")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${OB_TEST_ENVIRONMENT}"
    LABELS "${T_LABELS}")
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
  _ob_timeout(${name} "${T_TIMEOUT}")
  if(T_SANITIZED AND OB_FUZZ_BUILD_DIR)
    add_test(NAME ${name}_sanitized COMMAND ${OB_FUZZ_BUILD_DIR}/bin/${name} --gtest_brief=1)
    set_tests_properties(${name}_sanitized PROPERTIES
      ENVIRONMENT "${OB_TEST_ENVIRONMENT};${OB_SANITIZER_ENVIRONMENT}"
      LABELS "sanitized;${T_LABELS}")
    if(T_COST)
      set_tests_properties(${name}_sanitized PROPERTIES COST ${T_COST})
    endif()
    _ob_timeout(${name}_sanitized "${T_TIMEOUT}")
  endif()
endfunction()

# A test's TIMEOUT property overrides ctest's --timeout, even when it is the
# shorter: a default here would cut every test at a time sized for one machine.
# So a test has a timeout of its own only when it asks for one (a bound that
# catches a hang of what it tests, at least three times its time on a loaded
# two-core machine); the others run until ctest's --timeout (./test: 900 s).
function(_ob_timeout test timeout)
  if(timeout)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
  endif()
  _ob_cost_from_timeout_later(${test})
endfunction()

function(ob_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  if(OB_FUZZ)
    add_executable(${name} ${F_SOURCES})
    _ob_unity_only_for_several(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    set_property(GLOBAL APPEND PROPERTY OB_FUZZERS ${name})
    return()
  endif()
  if(NOT OB_TESTS)
    return()
  endif()
  # Replay build: the same entry point fed every seed file once.
  add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/FuzzReplayMain.cpp)
  _ob_unity_only_for_several(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_test(NAME ${name}_seeds COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name}_seeds PROPERTIES ENVIRONMENT "${OB_TEST_ENVIRONMENT}" LABELS fuzz)
  if(OB_FUZZ_BUILD_DIR)
    # The corpus is copied so that new finds never land in the repository.
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    add_test(NAME ${name}_fuzz
      COMMAND ${CMAKE_COMMAND}
        -DFUZZER=${OB_FUZZ_BUILD_DIR}/bin/${name}
        -DCORPUS=${F_CORPUS} -DWORK=${work} -DSECONDS=${F_SECONDS} -DDICT=${F_DICT}
        -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
    # COST: they run for a fixed, short time, so they fill the end of a
    # parallel run after the long tests (see _ob_cost_from_timeout).
    set_tests_properties(${name}_fuzz PROPERTIES
      ENVIRONMENT "${OB_TEST_ENVIRONMENT}" LABELS fuzz TIMEOUT 600 COST ${F_SECONDS})
  endif()
endfunction()

# The start of a test's COMMAND that is no test program of ours (a script, a
# tool): it runs with a HOME and XDG folders of its own, as test programs do.
#     add_test(NAME <name> COMMAND ${OB_OWN_HOME} <command> ...)
set(OB_OWN_HOME sh ${PROJECT_SOURCE_DIR}/testsupport/own-home.sh)

# The interpreters of the tests' and benchmarks' Python and Node.js peers,
# named here and nowhere else. Python is Debian's, whose modules set-up
# installs (setup/apt/test), never the first python3 on PATH: a virtual
# environment's or pyenv's may come first and lack them, or have them where a
# plain Debian machine does not. Node.js is the Node 22 that each npm set
# installs beside its packages (setup/npm), in the set's folder under
# OB_NPM_SETS, found without PATH. A test command names them as
# ${OB_PYTHON} and ${OB_NPM_SETS}/<set>/${OB_NPM_SET_NODE}; the C++ code of a
# test program or benchmark that starts one links OBPeerInterpreters and names
# them as the macros OB_PYTHON, OB_NPM_SETS and OB_NPM_SET_NODE (which starts
# with "/", to follow a set's folder). setup/tests/check_test_peers.py holds
# every test and benchmark to it.
set(OB_PYTHON /usr/bin/python3)
set(OB_NPM_SETS ${PROJECT_SOURCE_DIR}/build/tools)
set(OB_NPM_SET_NODE node_modules/.bin/node)
add_library(OBPeerInterpreters INTERFACE)
target_compile_definitions(OBPeerInterpreters INTERFACE
  OB_PYTHON="${OB_PYTHON}" OB_NPM_SETS="${OB_NPM_SETS}" OB_NPM_SET_NODE="/${OB_NPM_SET_NODE}")

# A shell command's ending for a test whose outside peer (a program set-up
# installs) is missing: skipped (exit 77, the tests' SKIP_RETURN_CODE) on a
# developer's machine, failed under CI=true, as OutsidePeers.h does in C++.
set(OB_MISSING_PEER_EXIT "case \"$CI\" in ''|0|false) exit 77;; *) exit 1;; esac")

# Runs test program <target> once more as test <name> on the X11 platform under
# Xvfb (a private server from xvfb-run).
function(ob_add_xvfb_test name target)
  if(OB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(X "" "TIMEOUT" "" ${ARGN})
  find_program(OB_XVFB_RUN xvfb-run)
  if(OB_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${OB_XVFB_RUN} -a env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${target}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND sh -c "echo 'xvfb-run is not installed (set-up installs xvfb)'; ${OB_MISSING_PEER_EXIT}")
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${OB_TEST_ENVIRONMENT}")
  _ob_timeout(${name} "${X_TIMEOUT}")
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# in name order, so that a new subsystem or test folder needs no edit elsewhere.
function(ob_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Makes the headers of the current source folder includable by its path from the
# repository root ("RazadUved/Container/ZipReader.h") for <target> and the targets
# that link it, and for nothing else: each target gets an include folder of its own
# that holds only a link to its sources.
function(ob_expose_headers target)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Registers a library of the application: the executable links all of them.
function(ob_app_library target)
  set_property(GLOBAL APPEND PROPERTY OB_APP_LIBRARIES ${target})
endfunction()

# One Google Benchmark program, built by ./test and never run by it.
function(ob_add_benchmark name)
  if(NOT OB_BENCHMARKS OR OB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  _ob_unity_only_for_several(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${B_LIBS})
endfunction()

# moc runs only for the targets that have something to moc: its step runs the
# compiler for the target's predefined macros and reads every file, a step and a
# compile of its output for each of the few hundred test programs that have no
# Qt meta-object at all. Called once the whole tree is defined, so a
# new target or source needs nothing. A target's sources (and the headers
# beside them, which AUTOMOC reads too) are scanned at configure time: the
# first Q_OBJECT of a target that had none needs a re-configure (./test always
# configures; by hand, `cmake .` in the build tree).
function(_ob_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _ob_targets_below(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_ob_folders_below dir out)
  set(folders ${dir})
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _ob_folders_below(${child} more)
    list(APPEND folders ${more})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(_ob_needs_moc target out)
  set(${out} ON PARENT_SCOPE)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      return()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
    foreach(file IN ITEMS ${path} ${stem}.h ${stem}.hpp ${stem}_p.h)
      if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|moc_|[.]moc[\">]")
        if(hits)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(ob_moc_only_where_needed)
  _ob_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "INTERFACE_LIBRARY|UTILITY")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      _ob_needs_moc(${target} needed)
      if(NOT needed)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()
  endforeach()
endfunction()

# The targets <target> links, itself included, directly or through others;
# imported targets by their names.
function(_ob_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    get_target_property(imported ${current} IMPORTED)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "NOTFOUND$" AND TARGET ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Precompiled headers shared by the test programs. Parsing gtest.h, gmock.h and
# Qt's headers is most of a small test's compile, and most test programs are
# one file each: every program that links Qt Widgets reuses one precompiled
# set, every program that links Qt Core alone another, every program that
# links no Qt but the spreadsheet library a third (with the library's headers
# its tests include most), and the rest a fourth. A program's own -D options
# (OB_TEST_DATA_DIR and the like) do not matter to GCC as long as the
# precompiled headers do not use those macros; a program whose flags differ
# otherwise (GCC refuses the file) compiles its headers as before, only slower.
# GCC only: clang insists on the same macros. OB_TEST_PCH=OFF builds without,
# which shows an include a test file needs and lacks.
option(OB_TEST_PCH "Share precompiled GoogleTest and Qt headers between test programs" ON)

set(OB_TEST_PCH_PLAIN <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <filesystem> <fstream> <functional> <map> <memory> <optional>
  <set> <sstream> <string> <string_view> <unordered_map> <vector>)
# The spreadsheet library's small headers that its tests and those of the
# file formats include most. A change to one of them rebuilds every test
# program that links the library without Qt; a change to a source rebuilds
# none. Not the sheet and workbook headers: they bring the cell model, which
# half of these programs (the zip, XML, formula and format checks) never
# include, and a line in it would compile them all again.
set(OB_TEST_PCH_SHEETS ${OB_TEST_PCH_PLAIN}
  <RazadUved/IO/SheetError.h> <RazadUved/Container/ZipArchive.h>
  <RazadUved/Container/ZipWriter.h> <RazadUved/XML/SAXDriver.h>)
# The Qt headers test programs use most; not QtTest, whose macros name each
# program's own folders.
set(OB_TEST_PCH_CORE ${OB_TEST_PCH_PLAIN}
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QObject> <QString> <QStringList> <QTemporaryDir>
  <QTimer>)
set(OB_TEST_PCH_WIDGETS ${OB_TEST_PCH_PLAIN}
  <QApplication> <QByteArray> <QDir> <QFile> <QFileInfo> <QFont> <QFontMetricsF>
  <QImage> <QJsonArray> <QJsonDocument> <QJsonObject> <QLabel> <QLineEdit>
  <QObject> <QPainter> <QPlainTextEdit> <QPushButton> <QString> <QStringList>
  <QTemporaryDir> <QTextBlock> <QTextCursor> <QTextDocument> <QTimer> <QWidget>)

# GCC compiles a precompiled header as CMake asks, the header given with
# -include and the .gch written beside it; the compiler cache keys that compile
# by what GCC's preprocessor reads, and that preprocessor, finding the .gch of
# the last build beside the header, reads it in the header's place. The key is
# then the old file, not the headers: another checkout, or this one at another
# state, whose last .gch was the same file gets a precompiled header of other
# headers, and GCC (which knows a #pragma once header of the set by its
# contents) reads a changed header of it a second time, "redefinition of ...".
# Such a compile runs through cmake/fresh-pch.sh, which removes the old file
# first, so that the key is made from the headers themselves. (Clang, given
# the header with -Xclang, reads no old file.)
set(_ob_fresh_pch ${CMAKE_CURRENT_LIST_DIR}/fresh-pch.sh)
function(_ob_precompile_afresh target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "sh;${_ob_fresh_pch};${launcher}")
  endif()
endfunction()

# A program of no use but its precompiled headers, compiled with the flags of
# the test programs that reuse them.
function(_ob_test_pch_host name)
  cmake_parse_arguments(H "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/test-pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${H_LIBS})
  _ob_test_code_optimisation(${name})
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
  _ob_precompile_afresh(${name})
endfunction()

function(_ob_share_test_pch)
  get_property(tests GLOBAL PROPERTY OB_TEST_PROGRAMS)
  if(NOT OB_TEST_PCH OR OB_FUZZ OR NOT tests OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _ob_test_pch_host(ob_test_pch_plain HEADERS ${OB_TEST_PCH_PLAIN})
  _ob_test_pch_host(ob_test_pch_sheets HEADERS ${OB_TEST_PCH_SHEETS} LIBS RazadUved)
  _ob_test_pch_host(ob_test_pch_core HEADERS ${OB_TEST_PCH_CORE} LIBS Qt6::Core)
  _ob_test_pch_host(ob_test_pch_widgets HEADERS ${OB_TEST_PCH_WIDGETS} LIBS Qt6::Widgets)
  foreach(test IN LISTS tests)
    _ob_link_closure(${test} links)
    if("Qt6::Widgets" IN_LIST links)
      set(host ob_test_pch_widgets)
    elseif("Qt6::Core" IN_LIST links)
      set(host ob_test_pch_core)
    elseif("RazadUved" IN_LIST links)
      set(host ob_test_pch_sheets)
    else()
      set(host ob_test_pch_plain)
    endif()
    # The headers are C++ only, and CMake wants them for every language of
    # the program: a program with a C source goes without.
    get_target_property(sources ${test} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(NOT sources)
      set_target_properties(${test} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
    endif()
  endforeach()
endfunction()

# Precompiled headers for everything else: libraries, benchmarks, tools and
# the application. The widest standard headers, and for code that links Qt the
# Qt headers it includes most, are parsed once instead of once a unity batch,
# moc file or benchmark (a fifth of a Qt library batch's compile). With GCC
# every library or program of the same kind reuses one set (its -D options do
# not matter to GCC while the headers do not use them; a set GCC refuses falls
# back to the plain headers, only slower). Clang insists on the same macros, so
# there a target of at least three compiled files precompiles its own; fewer
# would not pay for it. OB_PCH=OFF builds without.
option(OB_PCH "Precompile the widest standard and Qt headers for libraries and programs" ON)

# Not <filesystem>: it brings std::quoted, which argument-dependent lookup
# then prefers to a file's own quoted(std::string_view) for a std::string.
set(OB_PCH_PLAIN <algorithm> <array> <atomic> <charconv> <cmath> <cstddef> <cstdint>
  <cstring> <deque> <exception> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <string> <string_view> <system_error> <unordered_map>
  <unordered_set> <utility> <variant> <vector>)
set(OB_PCH_CORE ${OB_PCH_PLAIN} <QByteArray> <QCoreApplication> <QDateTime> <QDir>
  <QEvent> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>)
set(OB_PCH_WIDGETS ${OB_PCH_CORE} <QApplication> <QColor> <QFont> <QFontMetricsF>
  <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMenu> <QMimeData> <QPainter>
  <QPainterPath> <QPlainTextEdit> <QPushButton> <QScrollBar> <QTextBlock>
  <QTextCursor> <QTextDocument> <QToolButton> <QVBoxLayout> <QWidget>)

# The headers for <target>: by what it links (no Qt, Qt Core, Qt Widgets) and
# whether it is a benchmark. Sets <out_headers>, and <out_name> to a name for
# the kind.
function(_ob_code_pch_kind target out_headers out_name)
  _ob_link_closure(${target} links)
  if("Qt6::Widgets" IN_LIST links)
    set(level WIDGETS)
  elseif("Qt6::Core" IN_LIST links)
    set(level CORE)
  else()
    set(level PLAIN)
  endif()
  set(headers ${OB_PCH_${level}})
  string(TOLOWER ${level} name)
  if("benchmark::benchmark" IN_LIST links)
    list(PREPEND headers <benchmark/benchmark.h>)
    string(APPEND name _bench)
  endif()
  set(${out_headers} ${headers} PARENT_SCOPE)
  set(${out_name} ${name} PARENT_SCOPE)
endfunction()

# A library or program of no use but its precompiled headers (GCC), of the
# same type as the targets that reuse them (static libraries and programs that
# link no Qt are compiled as position-independent code of different kinds).
function(_ob_code_pch_host host type headers)
  if(TARGET ${host})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/code-pch/${host}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  if(type STREQUAL "EXECUTABLE")
    add_executable(${host} ${source})
  else()
    add_library(${host} STATIC ${source})
  endif()
  set_target_properties(${host} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  if("<QWidget>" IN_LIST headers)
    target_link_libraries(${host} PRIVATE Qt6::Widgets)
  elseif("<QString>" IN_LIST headers)
    target_link_libraries(${host} PRIVATE Qt6::Core)
  endif()
  if("<benchmark/benchmark.h>" IN_LIST headers)
    target_link_libraries(${host} PRIVATE benchmark::benchmark)
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
  _ob_precompile_afresh(${host})
endfunction()

# How many files <target> compiles: its unity batches and the files kept out
# of them.
function(_ob_compiled_files target sources out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(unity ${target} UNITY_BUILD)
  set(batched 0)
  set(alone 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(unity AND NOT skip)
      math(EXPR batched "${batched} + 1")
    else()
      math(EXPR alone "${alone} + 1")
    endif()
  endforeach()
  get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT batch)
    set(batch ${CMAKE_UNITY_BUILD_BATCH_SIZE})
  endif()
  math(EXPR count "${alone} + (${batched} + ${batch} - 1) / ${batch}")
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(_ob_share_code_pch)
  if(NOT OB_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  get_property(tests GLOBAL PROPERTY OB_TEST_PROGRAMS)
  _ob_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR target IN_LIST tests OR target MATCHES "^ob_.*pch"
       OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(refused ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reused OR refused)
      continue()
    endif()
    # C++ only: CMake wants the headers for every language of the target.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources EXCLUDE REGEX "\\$<")
    set(c_sources ${sources})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(c_sources OR NOT sources)
      continue()
    endif()
    _ob_code_pch_kind(${target} headers kind)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # Qt makes whatever links it position-independent code of the library
      # kind, programs too: a program that links Qt reuses the libraries' set.
      if(type STREQUAL "EXECUTABLE" AND kind MATCHES "^plain")
        set(host ob_pch_program_${kind})
      else()
        set(host ob_pch_library_${kind})
        set(type STATIC_LIBRARY)
      endif()
      _ob_code_pch_host(${host} ${type} "${headers}")
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
    else()
      _ob_compiled_files(${target} "${sources}" count)
      if(count GREATER_EQUAL 3)
        target_precompile_headers(${target} PRIVATE ${headers})
      endif()
    endif()
  endforeach()
endfunction()

# Coverage instrumentation for the fuzzers and what they link, in the sanitizer
# tree: libFuzzer steers by it; the rest runs only under the sanitizers. That
# rest (the views and the test support the sanitized tests link) runs for
# seconds, so it is compiled unoptimised: the sanitizers find the same faults
# there, and it compiles in about 40 % less time than at -O1.
function(_ob_coverage_for_fuzzers)
  get_property(fuzzers GLOBAL PROPERTY OB_FUZZERS)
  set(instrumented "")
  foreach(fuzzer IN LISTS fuzzers)
    _ob_link_closure(${fuzzer} links)
    foreach(target IN LISTS links)
      get_target_property(imported ${target} IMPORTED)
      get_target_property(type ${target} TYPE)
      if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR target IN_LIST instrumented)
        continue()
      endif()
      list(APPEND instrumented ${target})
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
    endforeach()
  endforeach()
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  _ob_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND NOT target IN_LIST instrumented)
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
endfunction()

# CTest starts the costliest tests first when it runs them in parallel; on a
# fresh tree it has no timings yet, so a test's timeout stands for its cost (a
# test is given a longer one because it runs long), and a test without one
# costs OB_DEFAULT_TEST_COST. Without it, a long test declared late runs alone
# at the end while the other cores idle. Deferred to the end of the test's
# folder, where a timeout may be set.
set(OB_DEFAULT_TEST_COST 300)
function(_ob_cost_from_timeout_later test)
  # A deferred call reads its arguments when it runs: the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _ob_cost_from_timeout [[${test}]])")
endfunction()

function(_ob_cost_from_timeout test)
  get_test_property(${test} COST cost)
  get_test_property(${test} TIMEOUT timeout)
  if(NOT timeout)
    set(timeout ${OB_DEFAULT_TEST_COST})
  endif()
  if(NOT cost)
    set_tests_properties(${test} PROPERTIES COST ${timeout})
  endif()
endfunction()

# The targets of ours that compile code: every library and program defined
# below the top folder, the precompiled-header hosts among them.
function(_ob_compiling_targets out)
  _ob_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(compiling "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND compiling ${target})
    endif()
  endforeach()
  set(${out} ${compiling} PARENT_SCOPE)
endfunction()

# Every target of ours gets the warning set here, in one place, so a new
# target has it without asking; a target, folder or file that takes it back
# again (-w, -Wno-error, ...) fails the configure, naming itself. The check
# runs once the top folder is read to its end, so a target defined after
# ob_finish() is named as one that lacks the set.
function(_ob_warnings_for_every_target)
  _ob_compiling_targets(targets)
  foreach(target IN LISTS targets)
    _ob_warnings(${target})
  endforeach()
  cmake_language(DEFER CALL _ob_check_warnings_of_every_target)
endfunction()

function(_ob_check_warnings_of_every_target)
  _ob_compiling_targets(targets)
  _ob_check_warnings("${targets}")
endfunction()

# The undoers that options hold, as separate words: an option may be inside a
# generator expression ($<$<CONFIG:Debug>:-w>) or a flags string.
function(_ob_undoers_in out)
  set(found "")
  list(JOIN ARGN " " text)
  foreach(undoer IN LISTS OB_WARNING_UNDOERS)
    if(text MATCHES "(^|[ ;:,>\"])${undoer}($|[ ;,>\"])")
      list(APPEND found ${undoer})
    endif()
  endforeach()
  foreach(prefix IN LISTS OB_WARNING_UNDOER_PREFIXES)
    string(REGEX MATCHALL "(^|[ ;:,>\"])${prefix}[^ ;,>\"]*" hits "${text}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^[ ;:,>\"]" "" hit "${hit}")
      list(APPEND found ${hit})
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_ob_check_warnings targets)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(faults "")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(flag_variables CMAKE_C_FLAGS CMAKE_C_FLAGS_${type} CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${type})
  foreach(variable IN LISTS flag_variables)
    _ob_undoers_in(found "${${variable}}")
    foreach(undoer IN LISTS found)
      list(APPEND faults "${variable} has ${undoer}")
    endforeach()
  endforeach()
  # What a library passes on to whatever links it: ours, and an imported one
  # (a package's, or one made by hand) that a target of ours links.
  _ob_targets_below(${PROJECT_SOURCE_DIR} every)
  foreach(target IN LISTS targets)
    _ob_link_closure(${target} linked)
    list(APPEND every ${linked})
  endforeach()
  list(REMOVE_DUPLICATES every)
  # An imported target that only its own folder sees cannot be read from here,
  # where the check runs, so one that a target of ours links must be GLOBAL.
  _ob_folders_below(${PROJECT_SOURCE_DIR} folders)
  foreach(folder IN LISTS folders)
    get_property(imported DIRECTORY ${folder} PROPERTY IMPORTED_TARGETS)
    foreach(name IN LISTS imported)
      if(TARGET ${name})
        continue()
      endif()
      set(linkers "")
      foreach(target IN LISTS every)
        get_target_property(type ${target} TYPE)
        get_target_property(is_imported ${target} IMPORTED)
        set(links "")
        if(NOT is_imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(links ${target} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        if(name IN_LIST links OR name IN_LIST interface OR "$<LINK_ONLY:${name}>" IN_LIST interface)
          list(APPEND linkers ${target})
        endif()
      endforeach()
      if(linkers)
        cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE shown)
        list(POP_FRONT linkers first)
        list(LENGTH linkers more)
        set(others "")
        if(more GREATER 0)
          set(others " and ${more} more")
        endif()
        list(APPEND faults "${first}${others} link ${name}, imported in ${shown}/ without GLOBAL, so what it passes on cannot be checked: import it GLOBAL")
      endif()
    endforeach()
  endforeach()
  foreach(target IN LISTS every)
    get_target_property(passed ${target} INTERFACE_COMPILE_OPTIONS)
    if(passed)
      _ob_undoers_in(found ${passed})
      foreach(undoer IN LISTS found)
        list(APPEND faults "${target} passes ${undoer} to what links it")
      endforeach()
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(options ${target} COMPILE_OPTIONS)
    foreach(flag IN LISTS OB_WARNING_FLAGS)
      if(NOT flag IN_LIST options)
        list(APPEND faults "${target} lacks ${flag}")
      endif()
    endforeach()
    get_target_property(dir ${target} SOURCE_DIR)
    get_directory_property(dir_options DIRECTORY ${dir} COMPILE_OPTIONS)
    set(dir_flags "")
    foreach(variable IN LISTS flag_variables)
      get_directory_property(value DIRECTORY ${dir} DEFINITION ${variable})
      string(APPEND dir_flags " ${value}")
    endforeach()
    get_target_property(old_flags ${target} COMPILE_FLAGS)
    set(given ${options} ${dir_options} ${dir_flags} ${old_flags})
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      # A name the target's folder gave is read there, not in the top folder
      # where this runs.
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      get_source_file_property(source_options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(source_flags ${path} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
      foreach(value IN ITEMS source_options source_flags)
        if(${value})
          list(APPEND given ${${value}})
        endif()
      endforeach()
    endforeach()
    _ob_undoers_in(found ${given})
    foreach(undoer IN LISTS found)
      list(APPEND faults "${target} takes the warnings back with ${undoer}")
    endforeach()
  endforeach()
  if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Every target of ours builds with the project's warnings (cmake/OBBuild.cmake, _ob_warnings):\n  ${text}")
  endif()
endfunction()

# The libraries' batches as OB_LIBRARY_UNITY_BATCH says; programs keep theirs.
function(_ob_library_unity)
  if(NOT OB_UNITY OR OB_LIBRARY_UNITY_BATCH STREQUAL CMAKE_UNITY_BUILD_BATCH_SIZE)
    return()
  endif()
  _ob_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR target MATCHES "^ob_.*pch" OR NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    if(OB_LIBRARY_UNITY_BATCH LESS 2)
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${OB_LIBRARY_UNITY_BATCH})
    get_target_property(alone ${target} OB_COMPILE_ALONE)
    if(alone)
      set_source_files_properties(${alone} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(ob_finish)
  _ob_library_unity()
  if(OB_FUZZ)
    _ob_coverage_for_fuzzers()
  endif()
  _ob_share_test_pch()
  _ob_share_code_pch()
  _ob_warnings_for_every_target()
  ob_moc_only_where_needed()
endfunction()
