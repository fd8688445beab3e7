"""Python SDK for versioned narrative resources; the work is done by the native core."""

from . import _native

__all__ = ["_native"]
__version__ = _native.version()
