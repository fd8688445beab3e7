# The interpreter is taken from TEV_PYTHON (scripts/find_python.sh gives it);
# its headers and extension suffix come from that same interpreter.
if(NOT TEV_PYTHON)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/find_python.sh
    OUTPUT_VARIABLE TEV_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(TEV_PYTHON "${TEV_PYTHON}" CACHE FILEPATH "CPython 3.13 interpreter")
# Tests start the interpreter's own file: a version manager's shim in front of it costs a
# shell and a lookup on every start.
execute_process(COMMAND ${TEV_PYTHON} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE TEV_PYTHON_EXECUTABLE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${TEV_PYTHON} -c "import sysconfig; print(sysconfig.get_paths()['include'])"
  OUTPUT_VARIABLE TEV_PYTHON_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${TEV_PYTHON} -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
  OUTPUT_VARIABLE TEV_PYTHON_EXT_SUFFIX OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "CPython: ${TEV_PYTHON_EXECUTABLE} (${TEV_PYTHON_EXT_SUFFIX})")
