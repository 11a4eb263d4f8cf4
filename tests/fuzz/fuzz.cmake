# Fuzz targets.  Their entry functions are part of the test binary, whose
# corpus replay test feeds them every saved input; with CASHBOOK_FUZZ (clang
# only, see the option in the top-level CMakeLists.txt) each target is also
# a libFuzzer binary fuzz_<target>, all built by the target "fuzzers".
set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(FUZZ_SOURCES ${FUZZ_DIR}/fuzz_targets.cpp ${FUZZ_DIR}/company_target.cpp
  ${FUZZ_DIR}/responding_console.cpp ${FUZZ_DIR}/statement_target.cpp ${FUZZ_DIR}/posting_target.cpp)
target_sources(cashbook_tests PRIVATE ${FUZZ_SOURCES})

# Writes the seed inputs of the company target (tests/fuzz/corpus/company/).
add_executable(make-company-seeds EXCLUDE_FROM_ALL ${FUZZ_DIR}/make_company_seeds.cpp ${FUZZ_SOURCES})
target_link_libraries(make-company-seeds PRIVATE cashbook_programs cashbook_core cashbook_programs)
target_compile_definitions(make-company-seeds PRIVATE CASHBOOK_SHARE_DIR="${CASHBOOK_BUILD_SHARE_DIR}")

if(CASHBOOK_FUZZ)
  # Target name and entry function, as in the table of fuzz_targets.h.
  set(FUZZ_TARGETS
    printer_driver FuzzPrinterDriver
    screen_image FuzzScreenImage
    key_decoder FuzzKeyDecoder
    key_script FuzzKeyScript
    company FuzzCompany
    statement_file FuzzStatementFile
    statement_qif FuzzQifStatement
    statement_camt FuzzCamtStatement
    post_file FuzzPostingFile)
  add_custom_target(fuzzers)
  list(LENGTH FUZZ_TARGETS count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET FUZZ_TARGETS ${i} name)
    list(GET FUZZ_TARGETS ${j} entry)
    add_executable(fuzz_${name} ${FUZZ_DIR}/fuzz_main.cpp ${FUZZ_SOURCES})
    target_compile_definitions(fuzz_${name} PRIVATE CASHBOOK_FUZZ_ENTRY=${entry}
      CASHBOOK_SHARE_DIR="${CASHBOOK_BUILD_SHARE_DIR}")
    # The core library calls back into the program registry (chaining).
    target_link_libraries(fuzz_${name} PRIVATE cashbook_programs cashbook_core cashbook_programs)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # The company target installs the shipped files of the build.
    add_dependencies(fuzz_${name} screen_images)
    add_dependencies(fuzzers fuzz_${name})
  endforeach()
endif()
