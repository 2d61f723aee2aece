"""End-to-end cases of where the settings live: a settings file that is a FIFO does not hold the
program at start (it says so in one line and keeps the settings for the run), and without a home
directory SIGTERM and SIGINT remove the settings folder in memory, as File > Exit does."""

import glob
import os
import pwd
import shutil
import signal
import stat
import tempfile
import time

import e2e

ORGANISATION = "Local AppWizard-Generated Applications"
SHM_PATTERN = "/dev/shm/tavreltest-settings-*"


def log_text(p):
    p.log.flush()
    with open(p.log.name) as f:
        return f.read()


def test_settings_file_that_is_a_fifo(suite):
    config = tempfile.mkdtemp(dir=suite.config)
    os.makedirs(os.path.join(config, ORGANISATION))
    fifo = os.path.join(config, ORGANISATION, "TavrelTest.conf")
    os.mkfifo(fifo)
    p = suite.start("settings-fifo", ["--device", "pattern:160x120x24"], config=config)
    p.wait_main_window()  # fails after 10 s when the program hangs in open()
    lines = [line for line in log_text(p).splitlines() if line.startswith("tavreltest:")]
    e2e.check(len(lines) == 1 and fifo in lines[0] and "FIFO" in lines[0] and "this run only" in lines[0],
              "the program said %r, not one line naming the FIFO" % lines)
    e2e.check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO was replaced")
    p.key("alt+f", "Up", "Return")  # File > Exit
    e2e.wait_for(p.exited, 5, "the program to end")
    e2e.check(p.process.returncode == 0, "exit status %d" % p.process.returncode)


def no_password_entry_uid():
    for uid in range(61000, 61100):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise e2e.Failure("no user id without a password entry")


def own_shm_folders(uid):
    return sorted(f for f in glob.glob(SHM_PATTERN) if os.stat(f).st_uid == uid)


def test_no_home_signals_remove_the_settings_in_memory(suite):
    # A user with no password entry and no HOME: the settings live in a folder in /dev/shm.
    # File > Exit removes it; SIGTERM and SIGINT must too, and still end the program by the signal.
    uid = no_password_entry_uid()

    def as_nobody():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)

    env = suite.env()
    for name in ("HOME", "XDG_CONFIG_HOME"):
        env.pop(name)
    try:
        for how, sig in (("exit", None), ("sigterm", signal.SIGTERM), ("sigint", signal.SIGINT)):
            run_until_gone(suite, env, uid, as_nobody, how, sig)
        # Started with SIGINT ignored (as a shell starts a program in the background): SIGINT
        # still does nothing, and SIGTERM still removes the folder.
        def ignoring_sigint():
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            as_nobody()
        run_until_gone(suite, env, uid, ignoring_sigint, "sigint-ignored", signal.SIGTERM, ignored=signal.SIGINT)
    finally:
        for folder in own_shm_folders(uid):  # what a failed case left (no one else has this user id)
            shutil.rmtree(folder, ignore_errors=True)


def run_until_gone(suite, env, uid, as_nobody, how, sig, ignored=None):
    p = e2e.Program(env, ["--device", "pattern:160x120x24"], "settings-no-home-" + how, preexec_fn=as_nobody)
    suite.programs.append(p)
    p.wait_main_window()
    folders = own_shm_folders(uid)
    e2e.check(len(folders) == 1, "%s: the settings folders in memory are %r" % (how, folders))
    e2e.check("kept for this run only" in log_text(p), "%s: the program did not say where the settings are" % how)
    if ignored is not None:
        p.process.send_signal(ignored)
        time.sleep(1)
        e2e.check(not p.exited() and os.path.isdir(folders[0]), "%s: an ignored signal ended the program" % how)
    if sig is None:
        p.key("alt+f", "Up", "Return")  # File > Exit
    else:
        p.process.send_signal(sig)
    e2e.wait_for(p.exited, 5, "the program to end (%s)" % how)
    expected = 0 if sig is None else -sig
    e2e.check(p.process.returncode == expected, "%s: exit status %d, not %d" % (how, p.process.returncode, expected))
    e2e.check(not os.path.exists(folders[0]), "%s left the settings folder %s behind" % (how, folders[0]))
