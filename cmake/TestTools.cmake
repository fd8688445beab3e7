# The test stand-ins, made runnable in the build tree (TEV_TEST_TOOLS_DIR), and the
# interpreters that tests start. Every interpreter is fixed here as the absolute path of
# its own file: nothing a test starts goes through a PATH lookup of "python3" or a
# version manager's shim, which can cost far more per start than the stand-in's work.

set(TEV_TEST_TOOLS_DIR ${CMAKE_BINARY_DIR}/tests/tools)

# The script stand-ins run on the interpreter the tests use; "-S" skips site-packages,
# which they do not need.
if(TEV_PYTHON_EXECUTABLE MATCHES "[ \t]")
  message(FATAL_ERROR "the stand-ins' interpreter path cannot hold blanks (a #! line): ${TEV_PYTHON_EXECUTABLE}")
endif()
foreach(tool mird mirdserver presign_http)
  configure_file(${CMAKE_SOURCE_DIR}/tests/tools/${tool}.in ${TEV_TEST_TOOLS_DIR}/${tool} @ONLY)
endforeach()
foreach(script moto_s3.py jsonschema_verdicts.py)
  configure_file(${CMAKE_SOURCE_DIR}/tests/tools/${script} ${TEV_TEST_TOOLS_DIR}/${script} COPYONLY)
endforeach()

# The first candidate interpreter that imports `module`, as its own file; empty when none does.
function(tev_find_python_with module out)
  if(${out})
    return()
  endif()
  set(found "")
  foreach(candidate $ENV{${out}} python3.11 /usr/bin/python3.11 python3)
    execute_process(COMMAND ${candidate} -c "import sys, ${module}; print(sys.executable)"
      OUTPUT_VARIABLE own RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND own)
      set(found ${own})
      break()
    endif()
  endforeach()
  message(STATUS "Python with ${module}: ${found}")
  if(found)
    set(${out} "${found}" CACHE FILEPATH "Python interpreter with the ${module} package, for tests")
  endif()
endfunction()

# moto serves S3 on loopback; jsonschema cross-checks the schema validator.
tev_find_python_with(moto TEV_MOTO_PYTHON)
tev_find_python_with(jsonschema TEV_JSONSCHEMA_PYTHON)
