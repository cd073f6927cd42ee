#!/usr/bin/python3
"""Side by side from Python: the riviz package over a KTR tree, and python-ldap over a local slapd
holding the same entries.

    bench/python_bench.py [--build build-test] [--entries 100000] [--reads 10000] [--writes 10000]

Three measurements, each on both sides in one run:
  - listing: `for e in ctl.Entries: e.ShortName` over every entry of one container, against
    one-level searches for the same entries asking for names only, for names and object
    classes (what a listing of entries reads: names, base layouts, flags) and for whole
    entries (best of three each);
  - reads: one field of randomly chosen entries, each entry looked up by name;
  - writes: durable one-field modifies of randomly chosen entries.
The same LDIF file loads both directories (ktr import, slapadd). slapd runs from a temporary
folder with a configuration of its own, on a free loopback port, as long as the benchmark
runs; its administrator's password is made for the run and only its salted hash is written.

Needs the build (its python/ and bin/ktr), Debian's /usr/bin/python3, slapd, ldap-utils and
python3-ldap. The tests do not run it.
"""

import argparse
import base64
import hashlib
import os
import random
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIX = "o=Bench"
CONTAINER = "ou=People," + SUFFIX
LISTING_TARGET = 0.3  # RiViz's listing time as a share of python-ldap's, at most
# One-level searches for the listing: (label, attributes asked for).
LDAP_LISTINGS = [("names only", ["1.1"]), ("names and object classes", ["objectClass"]),
                 ("whole entries", None)]


def make_ldif(path, count):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"dn: {SUFFIX}\nobjectClass: organization\no: Bench\n\n")
        f.write(f"dn: {CONTAINER}\nobjectClass: organizationalUnit\nou: People\n\n")
        for i in range(count):
            f.write(f"dn: cn=user{i:06d},{CONTAINER}\nobjectClass: inetOrgPerson\n"
                    f"cn: user{i:06d}\nsn: Surname{i % 997}\ndescription: start\n\n")


def find_tool(name):
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/local/sbin")
    if not path:
        sys.exit(f"python_bench.py: {name} not found (apt-get install slapd ldap-utils)")
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ssha(password):
    salt = secrets.token_bytes(8)
    digest = hashlib.sha1(password.encode() + salt).digest()
    return "{SSHA}" + base64.b64encode(digest + salt).decode()


class Slapd:
    """A private slapd: configuration and database in folder, listening on loopback only."""

    def __init__(self, folder, ldif):
        self.folder = folder
        self.password = secrets.token_urlsafe(24)
        self.url = f"ldap://127.0.0.1:{free_port()}/"
        db = os.path.join(folder, "db")
        os.mkdir(db, 0o700)
        self.config = os.path.join(folder, "slapd.conf")
        fd = os.open(self.config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("\n".join([
                "include /etc/ldap/schema/core.schema",
                "include /etc/ldap/schema/cosine.schema",
                "include /etc/ldap/schema/inetorgperson.schema",
                "modulepath /usr/lib/ldap",
                "moduleload back_mdb",
                f"pidfile {folder}/slapd.pid",
                "sizelimit unlimited",
                "database mdb",
                "maxsize 4294967296",
                f'suffix "{SUFFIX}"',
                f'rootdn "cn=admin,{SUFFIX}"',
                f"rootpw {ssha(self.password)}",
                f"directory {db}",
                "index objectClass eq",
                "index cn eq",
                "",
            ]))
        subprocess.run([find_tool("slapadd"), "-q", "-f", self.config, "-l", ldif], check=True,
                       stdout=subprocess.DEVNULL)
        self.process = subprocess.Popen([find_tool("slapd"), "-f", self.config, "-h", self.url,
                                         "-d", "0"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def connect(self):
        import ldap

        for _ in range(200):
            if self.process.poll() is not None:
                sys.exit("python_bench.py: slapd stopped at start")
            try:
                conn = ldap.initialize(self.url)
                conn.simple_bind_s(f"cn=admin,{SUFFIX}", self.password)
                return conn
            except ldap.SERVER_DOWN:
                time.sleep(0.05)
        sys.exit("python_bench.py: slapd did not answer")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def best_of(times, run):
    best = None
    for _ in range(times):
        start = time.perf_counter()
        result = run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-test"),
                        help="the CMake build folder (default: build-test)")
    parser.add_argument("--entries", type=int, default=100_000)
    parser.add_argument("--reads", type=int, default=10_000)
    parser.add_argument("--writes", type=int, default=10_000)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import ldap
    import riviz

    folder = tempfile.mkdtemp(prefix="riviz-pybench-")
    slapd = None
    try:
        ldif = os.path.join(folder, "entries.ldif")
        make_ldif(ldif, args.entries)

        ktr = os.path.join(build, "bin", "ktr")
        config = os.path.join(folder, "client.conf")
        password = os.path.join(folder, "admin.pw")
        fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(secrets.token_urlsafe(24) + "\n")
        os.environ["KTR_CLIENT_CONFIG"] = config
        subprocess.run([ktr, "init", "--tree", "BENCH", "--store", os.path.join(folder, "bench.ktr"),
                        "--org", "O=Bench", "--admin-password-file", password], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([ktr, "import", "--tree", "BENCH", ldif], check=True,
                       stdout=subprocess.DEVNULL)
        slapd = Slapd(folder, ldif)
        conn = slapd.connect()

        ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
        ctl.FullName = "KTR:\\\\BENCH\\O=Bench\\OU=People"
        entries = ctl.Entries

        def riviz_listing():
            return [e.ShortName for e in ctl.Entries]

        def ldap_listing(attributes):
            found = conn.search_s(CONTAINER, ldap.SCOPE_ONELEVEL, "(objectClass=*)", attributes)
            return [dn.split(",", 1)[0] for dn, _ in found]

        rows = []
        ours, listed = best_of(3, riviz_listing)
        assert len(listed) == args.entries, len(listed)
        rows.append((f"list {args.entries} entries, ShortName", f"{ours:.3f} s", "", None))
        # A listing of entries gives each one's name, base layout and flags: the search that
        # reads the same is names with object classes; the others bracket it.
        for label, attributes in LDAP_LISTINGS:
            theirs, ldap_listed = best_of(3, lambda: ldap_listing(attributes))
            assert len(ldap_listed) == args.entries, len(ldap_listed)
            rows.append((f"  python-ldap {label}", "", f"{theirs:.3f} s", ours / theirs))
        listing_ratio = rows[2][3]

        chosen = random.Random(7)
        reads = [f"user{chosen.randrange(args.entries):06d}" for _ in range(args.reads)]
        writes = [f"user{chosen.randrange(args.entries):06d}" for _ in range(args.writes)]

        def per_entry(run, names):
            start = time.perf_counter()
            for i, name in enumerate(names):
                run(i, name)
            return (time.perf_counter() - start) / len(names) * 1e6

        def ldap_read(i, name):
            conn.search_s(f"cn={name},{CONTAINER}", ldap.SCOPE_BASE, "(objectClass=*)", ["sn"])

        def riviz_read(i, name):
            entries.Item("CN=" + name).GetFieldValue("Surname")

        def ldap_write(i, name):
            conn.modify_s(f"cn={name},{CONTAINER}", [(ldap.MOD_REPLACE, "description", [b"v%d" % i])])

        def riviz_write(i, name):
            entry = entries.Item("CN=" + name)
            entry.SetFieldValue("Description", f"v{i}")
            entry.Update()

        for label, names, ours_run, theirs_run in [
                (f"read one field of {args.reads} random entries", reads, riviz_read, ldap_read),
                (f"{args.writes} durable one-field modifies", writes, riviz_write, ldap_write)]:
            theirs_each = per_entry(theirs_run, names)
            ours_each = per_entry(ours_run, names)
            rows.append((label, f"{ours_each:.1f} us each", f"{theirs_each:.1f} us each",
                         ours_each / theirs_each))

        width = max(len(r[0]) for r in rows)
        print(f"{'':{width}}  {'RiViz':>14}  {'python-ldap':>14}  ratio")
        for label, ours_text, theirs_text, ratio in rows:
            ratio_text = f"{ratio:.2f}" if ratio is not None else "-"
            print(f"{label:{width}}  {ours_text:>14}  {theirs_text:>14}  {ratio_text}")
        verdict = "met" if listing_ratio <= LISTING_TARGET else "NOT met"
        print(f"listing target (at most {LISTING_TARGET} x python-ldap's names and object "
              f"classes): {verdict}")
        del entries, ctl
        conn.unbind_s()
        return 0 if listing_ratio <= LISTING_TARGET else 1
    finally:
        if slapd:
            slapd.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
