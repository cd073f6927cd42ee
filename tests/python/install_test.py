"""The installed package: installed under any prefix, it imports and loads the libraries installed
beside it, not those of the build tree."""

import os
import subprocess
import sys
import tempfile


def test_the_package_imports_from_another_prefix_with_the_libraries_installed_there():
    with tempfile.TemporaryDirectory(prefix="riviz-install-") as prefix:
        install = subprocess.run([os.environ["RIVIZ_CMAKE"], "--install",
                                  os.environ["RIVIZ_BUILD_DIR"], "--prefix", prefix],
                                 capture_output=True, text=True, check=False, timeout=60)
        assert install.returncode == 0, install.stderr
        site = os.path.join(prefix, os.environ["RIVIZ_PYTHON_INSTALL_DIR"])
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
        env["PYTHONPATH"] = site
        # Creating a control loads the directory client by name as well.
        probe = ("import riviz\n"
                 "ctl = riviz.Dispatch('RiVizLib.RiVizCtrl.1', user_mode=False)\n"
                 "print(riviz.__file__)\n"
                 "print(*sorted({l.split()[-1] for l in open('/proc/self/maps')\n"
                 "               if 'libdircli32' in l}), sep='\\n')\n")
        run = subprocess.run([sys.executable, "-c", probe], env=env, cwd=prefix,
                             capture_output=True, text=True, check=False, timeout=30)
        assert run.returncode == 0, run.stderr
        under_prefix = os.path.join(os.path.realpath(prefix), "")
        package, *libraries = run.stdout.splitlines()
        assert os.path.realpath(package).startswith(under_prefix)
        assert len(libraries) == 1 and os.path.realpath(libraries[0]).startswith(under_prefix)
