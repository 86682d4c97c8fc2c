"""`./dev run`'s home for the demo (tools/demo_home.sh): the real program, started under it on a
private X display by a user whose own XDG folders and Documents folder (named in their own
user-dirs.dirs, absolute) hold a real profile, makes its folders in the demo's home under
.run/ and leaves the user's home exactly as it was, caches and web data included."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEMO_HOME = os.path.join(REPOSITORY, "tools", "demo_home.sh")
PROGRAM_FOLDERS = ("Quillmar/tallyhall/config", "Quillmar/tallyhall/timesheets")


def listing(folder):
    """Every path below the folder with its kind, size and modification time."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            st = os.lstat(path)
            found[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return found


class DevRunHomeTest(unittest.TestCase):

    def setUp(self):
        self.binary = os.environ.get("TALLYHALL_BINARY")
        if not self.binary:
            self.skipTest("TALLYHALL_BINARY names the program to test")
        self.scratch = tempfile.mkdtemp(prefix="tallyhall-dev-run-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def test_the_program_keeps_to_the_demo_home(self):
        user = os.path.join(self.scratch, "user")
        documents = os.path.join(user, "Dokumente")
        os.makedirs(os.path.join(documents, "Quillmar/tallyhall/config"))
        with open(os.path.join(documents, "Quillmar/tallyhall/config/cache.json"), "w") as f:
            f.write('{"lastFile":"real.qmrk","nameLast":"Real","nameFirst":"User"}')
        os.makedirs(os.path.join(user, "config"))
        with open(os.path.join(user, "config", "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOCUMENTS_DIR="{documents}"\n')
        clone = os.path.join(self.scratch, "clone")  # the repository's root, for .run/
        os.makedirs(clone)
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)

        xvfb, display = harness.start_xvfb()
        self.addCleanup(lambda: (xvfb.kill(), xvfb.wait()))
        env = harness.program_env(user, display, runtime)
        env.update({"XDG_CONFIG_HOME": os.path.join(user, "config"),
                    "XDG_DATA_HOME": os.path.join(user, "data"),
                    "XDG_CACHE_HOME": os.path.join(user, "cache"),
                    "XDG_DOCUMENTS_DIR": documents, "root": clone})
        before = listing(user)

        program = subprocess.Popen(
            ["bash", "-c", 'source "$1" && exec "$2"', "bash", DEMO_HOME, self.binary],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        demo = os.path.join(clone, ".run", "home", "Documents")
        try:
            # The main window makes the program's folders at its start-up.
            made = harness.poll(lambda: all(os.path.isdir(os.path.join(demo, f))
                                            for f in PROGRAM_FOLDERS), harness.STEP_LIMIT)
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                _, errors = program.communicate(timeout=harness.STEP_LIMIT)
            except subprocess.TimeoutExpired:
                program.kill()
                _, errors = program.communicate()
                errors += "\n(the program did not end on SIGTERM)"
        self.assertTrue(made, "timed out waiting for the program folders in the demo home; the "
                        "program wrote:\n" + errors)
        self.assertEqual(listing(user), before)
        self.assertIn("the demo's home is .run/home", errors)


if __name__ == "__main__":
    unittest.main()
