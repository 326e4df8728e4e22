#!/usr/bin/python3
"""jobshell.py PROGRAM [ARG...]: the job control of a shell, for the tests of stopping zeb.

Started in a pseudo-terminal (as zebterm.py does), it runs PROGRAM as a job of its own, in the
foreground of the terminal, as an interactive shell would. When the job stops, it takes the
terminal back and writes the line "[stopped]" below whatever the job left, as a shell tells of a
stopped job; then
    SIGUSR1  continues the job in the foreground (fg)
    SIGUSR2  continues the job in the background (bg)
When the job ends, jobshell ends as it did (the same exit code, or killed by the same signal).
The job's pid is the only entry of /proc/JOBSHELL_PID/task/JOBSHELL_PID/children.
"""

import os
import signal
import sys


def main():
    program = sys.argv[1:]
    # The shell hands the terminal to its jobs from outside their process group.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    commands = {signal.SIGUSR1, signal.SIGUSR2}
    signal.pthread_sigmask(signal.SIG_BLOCK, commands)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        # A job starts with the signals a shell leaves it (python ignores SIGPIPE and SIGXFSZ).
        for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, set())
        os.execv(program[0], program)
    try:
        os.setpgid(job, job)
    except OSError:  # the job was first
        pass
    os.tcsetpgrp(0, job)
    while True:
        _, status = os.waitpid(job, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(1, b"[stopped]\r\n")
            if signal.sigwait(commands) == signal.SIGUSR1:
                os.tcsetpgrp(0, job)
            os.killpg(job, signal.SIGCONT)
            continue
        if os.WIFSIGNALED(status):
            sig = os.WTERMSIG(status)
            signal.signal(sig, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {sig})
            os.kill(os.getpid(), sig)
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1


if __name__ == "__main__":
    sys.exit(main())
