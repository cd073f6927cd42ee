"""Fixtures of the riviz package's tests: fresh trees made with the built ktr tool, and a live-object check.

The tree "ACME" holds O=Acme with CN=Admin (its administrator), OU=Sales with the users
CN=Pat (surname Doe) and CN=Lee (surname Kim) and the unit OU=East, and the empty unit
OU=Empty. KTR_BINARY names the ktr program (CTest sets it); each tree gets its own client
configuration, named by KTR_CLIENT_CONFIG while it is in use.
"""

import gc
import os
import subprocess
import tempfile

import pytest

import riviz
from riviz import _riviz

ACME = "KTR:\\\\ACME"
ACME_ORG = ACME + "\\O=Acme"
ACME_LDIF = """\
dn: ou=Sales,o=Acme
objectClass: organizationalUnit
ou: Sales

dn: cn=Pat,ou=Sales,o=Acme
objectClass: inetOrgPerson
cn: Pat
sn: Doe

dn: cn=Lee,ou=Sales,o=Acme
objectClass: inetOrgPerson
cn: Lee
sn: Kim

dn: ou=East,ou=Sales,o=Acme
objectClass: organizationalUnit
ou: East

dn: ou=Empty,o=Acme
objectClass: organizationalUnit
ou: Empty
"""


class Tree:
    """A fresh tree in a private folder, with its configuration and administrator."""

    def __init__(self, folder, name="ACME", org="Acme", ldif=ACME_LDIF):
        self.folder = folder
        self.name = name
        self.config = os.path.join(folder, "client.conf")
        self.full_name = "KTR:\\\\" + name
        password = os.path.join(folder, "admin.pw")
        # The password file must be its owner's alone before anything is written into it.
        fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(os.urandom(12).hex() + "\n")
        self.ktr("init", "--tree", name, "--store", os.path.join(folder, name.lower() + ".ktr"),
                 "--org", "O=" + org, "--admin-password-file", password)
        if ldif:
            self.load(ldif)

    def ktr(self, *args):
        binary = os.environ.get("KTR_BINARY")
        if not binary:
            pytest.fail("KTR_BINARY must name the built ktr program (CTest sets it)")
        run = subprocess.run([binary, *args, "--config", self.config], capture_output=True,
                             text=True, check=False)
        assert run.returncode == 0, f"ktr {args[0]} failed: {run.stderr}"
        return run.stdout

    def load(self, ldif):
        path = os.path.join(self.folder, "load.ldif")
        with open(path, "w") as f:
            f.write(ldif)
        self.ktr("import", "--tree", self.name, path)


def make_tree(**kwargs):
    folder = tempfile.TemporaryDirectory(prefix="riviz-py-")
    tree = Tree(folder.name, **kwargs)
    previous = os.environ.get("KTR_CLIENT_CONFIG")
    os.environ["KTR_CLIENT_CONFIG"] = tree.config
    return folder, tree, previous


def drop_tree(folder, previous):
    if previous is None:
        os.environ.pop("KTR_CLIENT_CONFIG", None)
    else:
        os.environ["KTR_CLIENT_CONFIG"] = previous
    folder.cleanup()


@pytest.fixture(scope="module")
def tree():
    """One fresh ACME tree for a test module."""
    folder, made, previous = make_tree()
    yield made
    drop_tree(folder, previous)


@pytest.fixture
def fresh_tree():
    """A fresh ACME tree for one test."""
    folder, made, previous = make_tree()
    yield made
    drop_tree(folder, previous)


@pytest.fixture
def ctl(tree):
    """A control in run mode, at O=Acme of the module's tree."""
    control = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    control.FullName = ACME_ORG
    return control


@pytest.fixture(autouse=True)
def no_objects_outlive_the_test(request):
    """Every automation object a test makes is gone once its proxies are."""
    yield
    # This fixture is torn down last; the test's arguments would still hold their values.
    request.node.funcargs.clear()
    gc.collect()
    _riviz._release_cache()
    assert _riviz._live_objects() == 0, "automation objects outlived the test (a leaked reference)"
