#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_native", "", 0, nullptr};

PyMODINIT_FUNC PyInit__native() { return PyModule_Create(&module_def); }
