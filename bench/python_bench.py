#!/usr/bin/python3
"""Side by side from Python: the riviz package over an embedded store tree, and python-ldap over
our own slapd, both loaded from one LDIF of 100,000 users.

    bench/python_bench.py [--build build-bench2] [--rounds 3] [--only list,read-cold]

The users (bench/ldap_users.py, make_numbered_users) are uid=u0000000 ... under
ou=People,dc=bench,dc=test, each with cn "Given Surname", sn (from a few thousand surnames),
givenName, mail, telephoneNumber and description. The store tree BENCH is made by `ktr init` in
a folder of the run's own, with a client configuration of its own (KTR_CLIENT_CONFIG), and
loaded by `ktr import`; the server is tests/support/slapd.py's (loopback only, a password made
for the run of which only the hash is written, ended by its pid; mdb with equality and
substring indexes on cn and sn, objectClass equality, the sssvlv overlay) with every write
synced (olcDbNoSync FALSE), loaded offline by slapadd.

Workloads, each run --rounds times on both sides (the side that goes first alternates), the
median of the rounds reported with the ratio riviz / python-ldap beside its goal:
  load           ktr import against slapadd -q of the LDIF into an empty tree or database; each
                 side's time includes an fsync of the files it wrote
  list           ou=People's children with names and layouts (object classes on LDAP)
  search         subtree search from the suffix by class and cn prefix (first --prefixes)
  vlv-fresh      sorted by surname, positioned at "M", 20 names; an untimed modify of another
                 field comes before each positioning on both sides, so nothing kept from the
                 last one may answer: a new sort for slapd, a new walk for riviz
  vlv-again      the same positioning again on an unchanged tree (the view's context sent
                 back to slapd)
  read-cold      one field of --reads users, names never read before in the run
  modify         --writes durable one-field modifies
  add, remove    --writes durable adds, then the same entries removed
A workload's second and later rounds run only while they would end before --deadline.
Second figures, apart: read-repeat (the names of the first cold round again, where a cache may
answer) and the search's cost per hit at the --prefixes (about 4,400, 14,000 and 100,000 hits).
cn begins with the given name, so the prefixes are given names': "Jo" and "J" find about 4,400
and 14,000 users here.

Each side's results are compared with the other's and with what the LDIF holds; a difference
is printed at once and the run exits 2. It exits 1 when a goal is missed, 0 otherwise. Needs
the build's python/ package (for /usr/bin/python3) and bin/ktr, python3-ldap, slapd and
ldap-utils. Not part of the tests.
"""

import argparse
import contextlib
import os
import random
import resource
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "support"))

import ldap_compare  # noqa: E402  (its CPU reading, durable setting and view controls)
import ldap_users  # noqa: E402
import slapd  # noqa: E402  (tests/support/slapd.py)

TREE = "BENCH"
SUFFIX = ldap_compare.SUFFIX
PEOPLE = ldap_compare.PEOPLE
SUFFIX_FULL = f"KTR:\\\\{TREE}\\DC=test\\DC=bench"
PEOPLE_FULL = SUFFIX_FULL + "\\OU=People"
USER_RDN_TYPE = "UniqueID"
READ_FIELD = ("Telephone Number", "telephoneNumber")
WRITE_FIELD = ("Description", "description")
# What an added user is given: (riviz field, LDAP attribute, ldap_users.NumberedUser member).
ADD_FIELDS = [("CN", "cn", "cn"), ("Surname", "sn", "surname"),
              ("Given Name", "givenName", "given"), ("EMail Address", "mail", "mail"),
              ("Telephone Number", "telephoneNumber", "phone"),
              ("Description", "description", "description")]
LAYOUT_OF_CLASS = {"inetorgperson": "User"}  # what ktr import maps the users' class to
POSITION = "M"
POSITION_READS = 20
FRESH_POSITIONINGS = 5  # per round
AGAIN_POSITIONINGS = 20
CHECK_SAMPLE = 100  # written entries read back on both sides after a write round
NO_MORE_ENTRIES = 825
ENTRY_NOT_FOUND = 601
GOALS = {"load": 0.3, "list": 0.3, "search": 0.3, "vlv-fresh": 0.1, "vlv-again": 0.1,
         "read-cold": 0.3, "modify": 0.3, "add": 0.3, "remove": 0.3}
SIDES = ("python-ldap", "riviz")


class Mismatch(Exception):
    pass


def short(name):
    """The uid of a full name, relative name or DN: "...\\UniqueID=u0000001" or
    "uid=u0000001,ou=..." as u0000001."""
    last = name.rsplit("\\", 1)[-1].split(",", 1)[0]
    return last.split("=", 1)[1].lower()


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Clock:
    """One side's round: wall time, the client's CPU (this process and the children it waited
    for) and slapd's CPU, summed over the stretches timed with `with clock:`."""

    def __init__(self, slapd_pid):
        self.slapd_pid = slapd_pid
        self.wall = self.client = self.server = 0.0

    def __enter__(self):
        self._start = (time.perf_counter(), time.process_time() + children_cpu(),
                       ldap_compare.cpu_seconds(self.slapd_pid) if self.slapd_pid else 0.0)
        return self

    def __exit__(self, *exc):
        wall, client, server = self._start
        self.wall += time.perf_counter() - wall
        self.client += time.process_time() + children_cpu() - client
        if self.slapd_pid:
            self.server += ldap_compare.cpu_seconds(self.slapd_pid) - server


class Workload:
    """A name, a label, the items of one round, the goal (None: a second figure), and one
    round of each side: callables (round number, clock) returning what they found, which
    check(riviz's, python-ldap's, round number) compares, raising Mismatch."""

    def __init__(self, name, label, items, ours, theirs, check, goal=None, unit="item"):
        self.name, self.label, self.items, self.unit = name, label, items, unit
        self.runs = {"riviz": ours, "python-ldap": theirs}
        self.check, self.goal = check, goal
        self.clocks = {side: [] for side in SIDES}
        self.failure = None

    def median(self, side, what="wall"):
        clocks = self.clocks[side]
        return statistics.median(getattr(c, what) for c in clocks) if clocks else None

    def ratio(self):
        ours, theirs = self.median("riviz"), self.median("python-ldap")
        return ours / theirs if ours is not None and theirs else None


# The store side: ktr for the load, the riviz package for the rest.

class StoreLoad:
    """Fresh store trees, one per load round, each in a folder of its own with its client
    configuration; the last one stays for the other workloads."""

    def __init__(self, build, folder, ldif):
        self.ktr = os.path.join(build, "bin", "ktr")
        self.folder, self.ldif = folder, ldif
        self.current = self.config = self.summary = None

    def __call__(self, number, clock):
        previous = self.current
        self.current = os.path.join(self.folder, f"store{number}")
        os.mkdir(self.current, 0o700)
        password = os.path.join(self.current, "admin.pw")
        fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(secrets.token_urlsafe(24) + "\n")
        self.config = os.path.join(self.current, "client.conf")
        store = os.path.join(self.current, "bench.ktr")
        subprocess.run([self.ktr, "init", "--tree", TREE, "--store", store, "--org", "O=Bench",
                        "--admin-password-file", password, "--config", self.config],
                       check=True, capture_output=True, timeout=120)
        with clock:
            run = subprocess.run([self.ktr, "import", "--tree", TREE, "--config", self.config,
                                  self.ldif], capture_output=True, text=True, timeout=900)
            sync_folder(self.current)
        if run.returncode != 0:
            raise RuntimeError(f"ktr import failed ({run.returncode}):\n{run.stderr}")
        if previous:
            shutil.rmtree(previous, ignore_errors=True)
        self.summary = run.stdout.strip().splitlines()[-1]


class RivizSide(ldap_compare.RivizSide):
    def __init__(self, riviz):
        super().__init__(riviz, PEOPLE_FULL)

    def listing(self):
        return [(e.ShortName, e.Layout.Name) for e in self.ctl.Entries]

    def search(self, prefix):
        return ldap_compare.search_names(self.riviz, self.ctl, prefix + "*", SUFFIX_FULL)

    def read(self, uid, field=READ_FIELD[0]):
        return self.entries.Item(f"{USER_RDN_TYPE}={uid}").GetFieldValue(field)

    def modify(self, uid, value, field=WRITE_FIELD[0]):
        entry = self.entries.Item(f"{USER_RDN_TYPE}={uid}")
        entry.SetFieldValue(field, value)
        entry.Update()

    def add(self, user):
        entry = self.entries.Add("User", f"{USER_RDN_TYPE}={user.uid}")
        for field, _, member in ADD_FIELDS:
            entry.SetFieldValue(field, getattr(user, member))
        entry.Update()

    def remove(self, uid):
        self.entries.Remove(f"{USER_RDN_TYPE}={uid}")

    def missing(self, uid):
        try:
            self.read(uid)
        except self.riviz.DispatchError as e:
            if e.code == ENTRY_NOT_FOUND:
                return True
            raise
        return False

    @contextlib.contextmanager
    def sorted_by_surname(self):
        """The control's entries sorted by surname while the block runs."""
        self.ctl.SortedEntries = True
        self.ctl.SortBy = "Surname"
        try:
            yield
        finally:
            self.ctl.SortedEntries = False

    def position(self, value, reads):
        """By surname, the names of reads entries from the first at or after value."""
        names = []
        try:
            names.append(self.ctl.FindEntry(PEOPLE_FULL, "Surname", value).ShortName)
            while len(names) < reads:
                names.append(self.ctl.FindNextEntry().ShortName)
        except self.riviz.DispatchError as e:
            if e.code != NO_MORE_ENTRIES:
                raise
        return names


# The slapd side.

class SlapdLoad:
    """slapadd into the stopped server's emptied database, per load round."""

    def __init__(self, server, ldif):
        self.server, self.ldif = server, ldif
        self.data = os.path.join(server.folder, "data")

    def __call__(self, number, clock):
        self.server.stop()
        for name in os.listdir(self.data):
            os.remove(os.path.join(self.data, name))
        with clock:
            subprocess.run(["/usr/sbin/slapadd", "-q", "-F",
                            os.path.join(self.server.folder, "config"), "-b", SUFFIX,
                            "-l", self.ldif], check=True, capture_output=True, timeout=900)
            sync_folder(self.data)
        return None


class LdapSide(ldap_compare.LdapSide):
    """ldap_compare's python-ldap side (binding, the sorted view with its context sent back)
    with the reads and writes of this comparison."""

    def listing(self):
        found = self.conn.search_s(PEOPLE, self.ldap.SCOPE_ONELEVEL, "(objectClass=*)",
                                   ["objectClass"])
        return [(dn.split(",", 1)[0], [c.decode() for c in attrs["objectClass"]])
                for dn, attrs in found]

    def read(self, uid, attribute=READ_FIELD[1]):
        found = self.conn.search_s(f"uid={uid},{PEOPLE}", self.ldap.SCOPE_BASE,
                                   "(objectClass=*)", [attribute])
        return found[0][1][attribute][0].decode()

    def modify(self, uid, value, attribute=WRITE_FIELD[1]):
        self.conn.modify_s(f"uid={uid},{PEOPLE}",
                           [(self.ldap.MOD_REPLACE, attribute, [value.encode()])])

    def add(self, user):
        attributes = [("objectClass", [b"inetOrgPerson"]), ("uid", [user.uid.encode()])]
        attributes += [(attribute, [getattr(user, member).encode()])
                       for _, attribute, member in ADD_FIELDS]
        self.conn.add_s(f"uid={user.uid},{PEOPLE}", attributes)

    def remove(self, uid):
        self.conn.delete_s(f"uid={uid},{PEOPLE}")

    def missing(self, uid):
        try:
            self.read(uid)
        except self.ldap.NO_SUCH_OBJECT:
            return True
        return False

    def position(self, value, reads, context=None):
        """Sorted by surname (ties by uid), reads names from the first at or after value, and
        the view's context; without a context slapd sorts anew."""
        names, _, context = self.view(context, after=reads - 1, value=value)
        return names, context


# The indexes the workloads use, and no more (the fixture's uid and givenName substring
# indexes would make every slapd write dearer than the comparison asks).
INDEXES = """dn: olcDatabase={1}mdb,cn=config
changetype: modify
replace: olcDbIndex
olcDbIndex: objectClass eq
olcDbIndex: cn,sn eq,sub
"""


def sync_folder(folder):
    """fsync of every file in folder and of the folder itself."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            fd = os.open(path, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
    fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def load_workload(users, store_load, slapd_load):
    # What each load holds is checked by the listing and the reads that follow.
    return Workload("load", f"bulk load of {len(users)} users (ktr import / slapadd)",
                    len(users), store_load, slapd_load, lambda a, b, n: None, GOALS["load"])


def make_workloads(args, users, ours, theirs):
    by_uid = {u.uid: u for u in users}
    uids = [u.uid for u in users]
    pool = uids[:]
    random.Random(11).shuffle(pool)
    prefixes = args.prefixes

    def expect(condition, what):
        if not condition:
            raise Mismatch(what)

    def same_listing(a, b, number):
        ours_rows = sorted((short(name), layout) for name, layout in a)
        theirs_rows = sorted((short(rdn), next((LAYOUT_OF_CLASS[c.lower()] for c in classes
                                                if c.lower() in LAYOUT_OF_CLASS), "?"))
                             for rdn, classes in b)
        expect(len(ours_rows) == len(theirs_rows) == len(users),
               f"listed {len(ours_rows)} (riviz) and {len(theirs_rows)} (python-ldap) of "
               f"{len(users)} users")
        differ = next(((x, y) for x, y in zip(ours_rows, theirs_rows) if x != y), None)
        expect(differ is None, f"the names or layouts listed differ: riviz {differ and differ[0]}, "
                               f"python-ldap {differ and differ[1]}")

    def searched(prefix):
        return sorted(u.uid for u in users if u.cn.lower().startswith(prefix.lower()))

    def same_search(prefix):
        expected = searched(prefix)

        def check(a, b, number):
            ours_found, theirs_found = sorted(map(short, a)), sorted(map(short, b))
            expect(ours_found == theirs_found,
                   f"riviz found {len(ours_found)}, python-ldap {len(theirs_found)} "
                   f"({len(set(ours_found) ^ set(theirs_found))} names differ)")
            expect(ours_found == expected,
                   f"both found {len(ours_found)}, the LDIF holds {len(expected)}")
        return check

    def search_workload(name, prefix, goal):
        hits = len(searched(prefix))
        return Workload(name, f'subtree search, class and cn "{prefix}*" ({hits} hits)', hits,
                        lambda n, c: timed(c, lambda: ours.search(prefix)),
                        lambda n, c: timed(c, lambda: theirs.search(prefix)),
                        same_search(prefix), goal, unit="hit")

    # Sorted by surname, ties by uid, as both sides break them.
    by_surname = sorted(users, key=lambda u: (u.surname.lower(), u.uid))
    at = next((i for i, u in enumerate(by_surname) if u.surname.lower() >= POSITION.lower()),
              len(by_surname))
    positioned = [u.uid for u in by_surname[at:at + POSITION_READS]]

    def same_positions(a, b, number):
        for ours_names, theirs_names in zip(a, b):
            expect(list(map(short, ours_names)) == list(map(short, theirs_names)),
                   f"positioned at {POSITION!r}: riviz {list(map(short, ours_names))[:3]}..., "
                   f"python-ldap {list(map(short, theirs_names))[:3]}...")
            expect(list(map(short, ours_names)) == positioned,
                   f"positioned at {POSITION!r}: both read {list(map(short, ours_names))[:3]}"
                   f"..., the LDIF sorts {positioned[:3]}... first")
        expect(len(a) == len(b), "the sides positioned a different number of times")

    def fresh_positions(side):
        def run(number, clock):
            found, chosen = [], random.Random(400 + number)
            for k in range(FRESH_POSITIONINGS):
                # A change first, on both sides alike, so that nothing kept may answer.
                side.modify(chosen.choice(uids), f"resorted {number} {k}")
                with clock:
                    if side is ours:
                        with ours.sorted_by_surname():
                            found.append(ours.position(POSITION, POSITION_READS))
                    else:
                        found.append(theirs.position(POSITION, POSITION_READS)[0])
            return found
        return run

    def ours_again(number, clock):
        with ours.sorted_by_surname():
            found = [ours.position(POSITION, POSITION_READS)]  # the walk, before the clock
            with clock:
                for _ in range(AGAIN_POSITIONINGS):
                    found.append(ours.position(POSITION, POSITION_READS))
        return found

    def theirs_again(number, clock):
        names, context = theirs.position(POSITION, POSITION_READS)  # the sort, untimed
        found = [names]
        with clock:
            for _ in range(AGAIN_POSITIONINGS):
                names, context = theirs.position(POSITION, POSITION_READS, context)
                found.append(names)
        return found

    def cold(number):
        begin = number * args.reads
        return pool[begin:begin + args.reads]

    # Each round's items are made before its clock starts.
    def reader(side, names_of):
        def run(number, clock):
            names = names_of(number)
            return timed(clock, lambda: [side.read(u) for u in names])
        return run

    def same_reads(names_of):
        def check(a, b, number):
            expected = [by_uid[u].phone for u in names_of(number)]
            expect(a == b, f"{sum(x != y for x, y in zip(a, b))} of {len(a)} values differ "
                           f"between the sides")
            expect(a == expected, f"{sum(x != y for x, y in zip(a, expected))} values read "
                                  f"differ from the LDIF's")
        return check

    def modifies(number):
        chosen = random.Random(100 + number)
        return [(chosen.choice(uids), f"changed {number} {i}") for i in range(args.writes)]

    def writer(side):
        def run(number, clock):
            changes = modifies(number)
            timed(clock, lambda: [side.modify(u, v) for u, v in changes])
        return run

    def same_modifies(a, b, number):
        last = dict(modifies(number))
        sample = random.Random(500 + number).sample(sorted(last), min(CHECK_SAMPLE, len(last)))
        expected = [last[u] for u in sample]
        ours_read = [ours.read(u, WRITE_FIELD[0]) for u in sample]
        theirs_read = [theirs.read(u, WRITE_FIELD[1]) for u in sample]
        expect(ours_read == theirs_read == expected,
               f"values read back after the modifies: riviz {ours_read[:2]}..., python-ldap "
               f"{theirs_read[:2]}..., written {expected[:2]}...")

    def new_users(number):
        made = ldap_users.make_numbered_users(args.writes, seed=600 + number)
        for i, u in enumerate(made):
            u.uid = f"n{number:02d}{i:06d}"
        return made

    def adder(side):
        def run(number, clock):
            made = new_users(number)
            timed(clock, lambda: [side.add(u) for u in made])
        return run

    def remover(side):
        def run(number, clock):
            uids_made = [u.uid for u in new_users(number)]
            timed(clock, lambda: [side.remove(u) for u in uids_made])
        return run

    def same_adds(a, b, number):
        sample = random.Random(700 + number).sample(new_users(number), CHECK_SAMPLE)
        expected = [u.phone for u in sample]
        ours_read = [ours.read(u.uid) for u in sample]
        theirs_read = [theirs.read(u.uid) for u in sample]
        expect(ours_read == theirs_read == expected, "values read back after the adds differ")

    def same_removes(a, b, number):
        sample = random.Random(800 + number).sample(new_users(number), CHECK_SAMPLE)
        expect(all(ours.missing(u.uid) for u in sample), "riviz still finds removed entries")
        expect(all(theirs.missing(u.uid) for u in sample),
               "python-ldap still finds removed entries")

    return [
        Workload("read-cold", f"one field of {args.reads} entries, cold", args.reads,
                 reader(ours, cold), reader(theirs, cold), same_reads(cold), GOALS["read-cold"]),
        Workload("read-repeat", f"one field of the same {args.reads} entries again",
                 args.reads, reader(ours, lambda n: cold(0)), reader(theirs, lambda n: cold(0)),
                 same_reads(lambda n: cold(0))),
        Workload("list", f"list ou=People: {len(users)} names and layouts", len(users),
                 lambda n, c: timed(c, ours.listing), lambda n, c: timed(c, theirs.listing),
                 same_listing, GOALS["list"]),
        search_workload("search", prefixes[0], GOALS["search"]),
    ] + [search_workload(f"search-{i + 2}", p, None) for i, p in enumerate(prefixes[1:])] + [
        Workload("vlv-fresh", f'sorted by surname at "{POSITION}", {POSITION_READS} names, '
                              f"new sort, x{FRESH_POSITIONINGS}", FRESH_POSITIONINGS,
                 fresh_positions(ours), fresh_positions(theirs), same_positions,
                 GOALS["vlv-fresh"], unit="positioning"),
        Workload("vlv-again", f"the same again, unchanged tree, x{AGAIN_POSITIONINGS}",
                 AGAIN_POSITIONINGS, ours_again, theirs_again, same_positions,
                 GOALS["vlv-again"], unit="positioning"),
        Workload("modify", f"{args.writes} durable one-field modifies", args.writes,
                 writer(ours), writer(theirs), same_modifies, GOALS["modify"]),
        Workload("add", f"{args.writes} durable adds", args.writes, adder(ours), adder(theirs),
                 same_adds, GOALS["add"]),
        Workload("remove", f"{args.writes} durable removes (of those added)", args.writes,
                 remover(ours), remover(theirs), same_removes, GOALS["remove"]),
    ]


def timed(clock, run):
    with clock:
        return run()


def run_rounds(group, rounds, deadline, slapd_pid):
    """Runs the rounds of a group of workloads, each round of each in turn (adds, then
    removes of what was added). The first round always runs; a later one only when, taking
    as long as the last, it would end before the deadline. A side's error or a mismatch sets
    the workload's failure, is printed at once and ends the group."""
    last = 0.0
    for number in range(rounds):
        if number and time.monotonic() + last > deadline:
            print(f"  {'/'.join(w.name for w in group)}: {number} of {rounds} rounds, another "
                  f"would end past the deadline", flush=True)
            return
        started = time.monotonic()
        for w in group:
            if not run_round(w, number, slapd_pid):
                return
        last = time.monotonic() - started


def run_round(w, number, slapd_pid):
    sides = list(SIDES) if number % 2 == 0 else list(reversed(SIDES))
    found = {}
    for side in sides:
        clock = Clock(slapd_pid)
        try:
            found[side] = w.runs[side](number, clock)
        except Exception as e:  # a side's failure ends the workload, loudly
            w.failure = f"{side} failed in round {number + 1}: {type(e).__name__}: {e}"
            print(f"FAILED  {w.name}: {w.failure}", file=sys.stderr, flush=True)
            return False
        w.clocks[side].append(clock)
    try:
        w.check(found["riviz"], found["python-ldap"], number)
    except Mismatch as e:
        w.failure = f"round {number + 1}: {e}"
        print(f"MISMATCH  {w.name}: the sides' results differ, {w.failure}", file=sys.stderr,
              flush=True)
        return False
    print(f"  {w.name}: round {number + 1}: riviz {w.clocks['riviz'][-1].wall:.3f} s, "
          f"python-ldap {w.clocks['python-ldap'][-1].wall:.3f} s", flush=True)
    return True


def seconds(value):
    if value is None:
        return "-"
    return f"{value:.3f} s" if value >= 0.1 else f"{value * 1000:.2f} ms"


def per_item(value, items):
    if value is None or not items:
        return "-"
    each = value / items * 1e6
    return f"{each:.1f} us" if each < 1000 else f"{each / 1000:.2f} ms"


def report(workloads, rounds):
    main = [w for w in workloads if w.goal is not None]
    seconds_rows = [w for w in workloads if w.goal is None and w.name == "read-repeat"]
    searches = [w for w in workloads if w.name.startswith("search")]
    missed = []
    width = max(len(w.label) for w in workloads)

    def table(rows, goals):
        print(f"{'workload':<{width}}  {'riviz':>10}  {'python-ldap':>11}  {'ratio':>6}"
              + ("  goal" if goals else ""))
        for w in rows:
            ratio = w.ratio()
            line = (f"{w.label:<{width}}  {seconds(w.median('riviz')):>10}  "
                    f"{seconds(w.median('python-ldap')):>11}  "
                    f"{f'{ratio:.3f}' if ratio is not None else '-':>6}")
            if goals:
                if w.failure:
                    verdict = "FAILED"
                elif ratio is None:
                    verdict = "not run"
                else:
                    verdict = "met" if ratio <= w.goal else "NOT met"
                if verdict != "met" and ratio is not None or w.failure:
                    missed.append(w.name)
                line += f"  <= {w.goal}  {verdict}"
            elif w.failure:
                line += "  FAILED"
            print(line)

    print()
    print(f"riviz (store tree) against python-ldap (slapd): medians of up to {rounds} rounds; "
          f"ratio = riviz / python-ldap")
    table(main, True)
    if seconds_rows:
        print()
        print("second figure: the same reads repeated (names read before in the run: a cache "
              "may answer; not the user's figure)")
        table(seconds_rows, False)
    if searches:
        print()
        print("search cost per hit through Python (class and cn prefix, subtree of the suffix)")
        print(f"{'prefix':<8} {'hits':>7}  {'riviz':>10}  {'per hit':>9}  {'python-ldap':>11}  "
              f"{'per hit':>9}  {'ratio':>6}")
    for w in searches:
        prefix = w.label.split('"')[1]
        ratio = w.ratio()
        print(f"{prefix:<8} {w.items:>7}  {seconds(w.median('riviz')):>10}  "
              f"{per_item(w.median('riviz'), w.items):>9}  "
              f"{seconds(w.median('python-ldap')):>11}  "
              f"{per_item(w.median('python-ldap'), w.items):>9}  "
              f"{f'{ratio:.3f}' if ratio is not None else '-':>6}")
    print()
    print("where the time goes (medians per round; client cpu: this process, and for the load "
          "the ktr or slapadd process; slapd cpu: the server process, in 10 ms ticks)")
    print(f"{'workload':<12} {'side':<12} {'wall':>10} {'client cpu':>11} {'slapd cpu':>10} "
          f"{'wall per':>10} {'cpu per':>10}  item (cpu: client + slapd)")
    for w in workloads:
        for side in ("riviz", "python-ldap"):
            if not w.clocks[side]:
                continue
            wall, client, server = (w.median(side, k) for k in ("wall", "client", "server"))
            cpu = client + server
            print(f"{w.name:<12} {side:<12} {seconds(wall):>10} {seconds(client):>11} "
                  f"{seconds(server) if w.name != 'load' else '-':>10} "
                  f"{per_item(wall, w.items):>10} {per_item(cpu, w.items):>10}  {w.unit}")
    failures = [w for w in workloads if w.failure]
    for w in failures:
        print(f"{w.name}: {w.failure}")
    return failures, missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench2"),
                        help="the CMake build folder with the python package and bin/ktr "
                             "(default: build-bench2)")
    parser.add_argument("--users", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--reads", type=int, default=10_000)
    parser.add_argument("--writes", type=int, default=10_000)
    parser.add_argument("--prefixes", default="Jo,J,",
                        help="cn prefixes of the searches, the first for the search workload, "
                             "all for the cost per hit; empty for every user (default Jo,J,)")
    parser.add_argument("--only", default="",
                        help="workloads to run, separated by ',' (load always runs once): "
                             "load, read-cold, read-repeat, list, search, search-2, ..., "
                             "vlv-fresh, vlv-again, modify, add, remove")
    parser.add_argument("--deadline", type=float, default=480,
                        help="seconds from the start after which no workload begins a second or "
                             "later round it would not end before (a first round always runs; "
                             "default 480)")
    args = parser.parse_args()
    args.prefixes = args.prefixes.split(",")
    if args.reads * args.rounds > args.users:
        parser.error("cold reads need --users at least --rounds times --reads")
    build = os.path.abspath(args.build)
    for needed in ("python/riviz/__init__.py", "bin/ktr"):
        if not os.path.exists(os.path.join(build, needed)):
            parser.error(f"{os.path.join(build, needed)} is missing: build the _riviz, dircli32 "
                         f"and ktr targets there")
    deadline = time.monotonic() + args.deadline

    folder = tempfile.mkdtemp(prefix="riviz-pybench-")
    os.chmod(folder, 0o700)
    server = None
    try:
        users = ldap_users.make_numbered_users(args.users)
        ldif = os.path.join(folder, "users.ldif")
        ldap_users.write_numbered_ldif(ldif, SUFFIX, PEOPLE, users)
        server = slapd.SlapdServer(suffix=SUFFIX, lifetime=int(args.deadline) + 1200)
        server.modify(ldap_compare.DURABLE)
        server.modify(INDEXES)
        store_load = StoreLoad(build, folder, ldif)
        slapd_load = SlapdLoad(server, ldif)
        load = load_workload(users, store_load, slapd_load)
        chosen = set(args.only.split(",")) if args.only else None
        if chosen and "remove" in chosen:
            chosen.add("add")  # the removes take away what the adds made
        print(f"{args.users} users in {ldif}; loading", flush=True)
        run_rounds([load], args.rounds if not chosen or "load" in chosen else 1, deadline,
                   None)
        if load.failure:
            return 2
        print(f"  ktr import: {store_load.summary}", flush=True)
        server.start()
        slapd_pid = ldap_compare.slapd_pid(server)
        os.environ["KTR_CLIENT_CONFIG"] = store_load.config
        sys.path.insert(0, os.path.join(build, "python"))
        import riviz

        password_file = os.path.join(folder, "root.pw")
        server.write_root_password_file(password_file)
        with open(password_file) as f:
            password = f.read().strip()
        os.remove(password_file)
        theirs = LdapSide(server.uri, server.root_dn, password, timeout=120)
        del password
        ours = RivizSide(riviz)
        workloads = [load] + make_workloads(args, users, ours, theirs)
        groups = []
        for w in workloads[1:]:
            if chosen and w.name not in chosen:
                continue
            if w.name == "remove" and groups and groups[-1][-1].name == "add":
                groups[-1].append(w)
            else:
                groups.append([w])
        for group in groups:
            run_rounds(group, args.rounds, deadline, slapd_pid)
        failures, missed = report([w for w in workloads if w.clocks["riviz"] or w.failure],
                                  args.rounds)
        if theirs.busy_retries:
            print(f"python-ldap's view requests retried after a busy answer: "
                  f"{theirs.busy_retries}")
        if failures:
            print("FAILED: the sides disagree or a side failed (above)", file=sys.stderr)
            return 2
        return 1 if missed else 0
    finally:
        if server is not None:
            server.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
