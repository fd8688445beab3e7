"""Work in forked children that report what they found, so that a child the work kills, or
that hangs, fails only its own case: the child runs work(report), appends what it raises,
writes the report as JSON to its parent and ends at once."""

import json
import os
import signal

from mird_standin import HANG_BOUND


def start_child(work):
    """Runs work(report) in a forked child; returns its pid and the pipe of its report."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        signal.alarm(HANG_BOUND)
        report = []
        try:
            work(report)
        except BaseException as error:  # whatever it is, the child reports it and ends here
            report.append(f"{type(error).__name__}: {error}")
        finally:
            os.write(write_end, json.dumps(report).encode())
            os._exit(0)
    os.close(write_end)
    return pid, os.fdopen(read_end, "rb")


def finish_child(pid, pipe):
    """The child's exit status and what it reported (None for nothing)."""
    with pipe:
        report = pipe.read()
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), json.loads(report) if report else None


def in_children(works):
    """Runs each work in a child of its own, as many at a time as there are processors, at
    most four, so that the children's memory stays within what a test may take; their exit
    statuses and reports, in order."""
    width = max(1, min(4, len(os.sched_getaffinity(0))))
    outcomes = []
    for start in range(0, len(works), width):
        children = [start_child(work) for work in works[start:start + width]]
        outcomes += [finish_child(pid, pipe) for pid, pipe in children]
    return outcomes
