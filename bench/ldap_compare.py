#!/usr/bin/python3
"""Side by side on one slapd holding 100,000 users: the riviz package over an LDAP tree, and
python-ldap doing the same work.

    bench/ldap_compare.py [--build build-bench] [--rounds 5] [--only list,vlv] [--profile]

The server is our own (tests/support/slapd.py: loopback only, a password made for the run of
which only the hash is written, ended by its pid). The users are loaded offline with slapadd,
all in one container, ou=People, right below the suffix; each is named by its uid and has cn
("Given Surname"), sn, givenName, mail and telephoneNumber. `ktr attach` names the server as
the tree BENCH in a client configuration of the run's own; both sides bind as the root DN.

The workloads, each timed per round on both sides in the same run (the side that goes first
alternates), reported as the median of the rounds:
  list         the names of every child of ou=People
  search       subtree searches from the suffix for users by cn prefix (Ann*, Jo*, Mar*, Ky*)
  read-cold    one field (telephone) of --reads random users, each looked up by name, names
               never read before in the run
  read-repeat  the same, the same names every round
  modify       --writes replaces of one field (telephone) of random users
  vlv          the users sorted by surname: count them, jump to 20 random positions and read
               the names of 10 entries there (server-side sort and virtual list view on both
               sides, the view's context sent back)
  typedown     the same walk positioned at 20 surname prefixes instead
Beside the times: the client's and slapd's CPU time and the server's operations and entries
sent per round (from cn=Monitor), which show the round trips per item. A side that fails stops
its part of that workload and is reported. Exits 1 when riviz misses the target anywhere.
Needs the build's python/ package (built for /usr/bin/python3) and bin/ktr, Debian's
python3-ldap, slapd and ldap-utils. Not part of the tests.
"""

import argparse
import cProfile
import io
import os
import pstats
import random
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

import ldap_users  # noqa: E402

TREE = "BENCH"
SUFFIX = "dc=bench,dc=test"
PEOPLE = "ou=People," + SUFFIX
# The tree's root is the suffix, so ou=People is a unit right under it.
PEOPLE_FULL = f"KTR:\\\\{TREE}\\OU=People"
ROOT_FULL = f"KTR:\\\\{TREE}\\[Root]"
USER_RDN_TYPE = "UniqueID"  # the client's name of uid
PHONE_FIELD = "Telephone Number"
SEARCH_PREFIXES = ["Ann", "Jo", "Mar", "Ky"]
JUMPS = 20
# By surname, ties by uid (what names the users), as our walks break them.
SORT_KEYS = ["sn:caseIgnoreOrderingMatch", "uid:caseIgnoreOrderingMatch"]
JUMP_READS = 10
TARGET = 1.2  # riviz's time as a multiple of python-ldap's, at most
MONITOR_OPS = ("Bind", "Unbind", "Search", "Compare", "Modify", "Add", "Delete", "Modrdn",
               "Abandon", "Extended")
NO_MORE_ENTRIES = 825
BUSY_ATTEMPTS = 20
BUSY_PAUSE = 0.0002  # seconds, times the attempt's number


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def passed(self):
        return time.monotonic() > self.end


def cpu_seconds(pid):
    """utime + stime of a process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Monitor:
    """The server's operation and entry counters, read from cn=Monitor on a connection of
    its own; the reading's own cost is measured once and taken off."""

    def __init__(self, conn, slapd_pid):
        import ldap
        self.ldap = ldap
        self.conn = conn
        self.pid = slapd_pid
        first = self._raw()
        second = self._raw()
        self.overhead = {k: second[k] - first[k] for k in first}

    def _raw(self):
        ldap = self.ldap
        found = self.conn.search_s(
            "cn=Monitor", ldap.SCOPE_SUBTREE,
            "(|(objectClass=monitorOperation)(objectClass=monitorCounterObject))",
            ["monitorOpCompleted", "monitorCounter"])
        counts = {}
        for dn, attrs in found:
            rdn = dn.split(",", 1)[0].split("=", 1)[1]
            lower = dn.lower()
            if ",cn=operations,cn=monitor" in lower and rdn in MONITOR_OPS:
                counts[rdn] = int(attrs["monitorOpCompleted"][0])
            elif lower.startswith(("cn=entries,cn=statistics", "cn=pdu,cn=statistics")):
                counts[rdn] = int(attrs["monitorCounter"][0])
        return counts

    def sample(self):
        return self._raw(), cpu_seconds(self.pid)

    def since(self, before):
        counts, cpu = self.sample()
        old, old_cpu = before
        return {k: counts[k] - old[k] - self.overhead[k] for k in counts}, cpu - old_cpu


class Side:
    """One round's figures of one side."""

    def __init__(self):
        self.times, self.cpu, self.server_cpu, self.counts = [], [], [], []
        self.failure = None  # why the side stopped: an error, or a round too slow to repeat

    def add(self, wall, cpu, server_cpu, counts):
        self.times.append(wall)
        self.cpu.append(cpu)
        self.server_cpu.append(server_cpu)
        self.counts.append(counts)


class Workload:
    """A name, the items one round handles, and a round of each side: callables taking the
    round's number and returning what they found (compared between the sides)."""

    def __init__(self, name, label, items, ours, theirs, check=None):
        self.name, self.label, self.items = name, label, items
        self.ours, self.theirs = ours, theirs
        self.check = check or (lambda a, b: a == b)
        self.figures = {"riviz": Side(), "python-ldap": Side()}


def run_round(workload, side, run, number, monitor):
    before = monitor.sample()
    cpu = time.process_time()
    start = time.perf_counter()
    result = run(number)
    wall = time.perf_counter() - start
    cpu = time.process_time() - cpu
    counts, server_cpu = monitor.since(before)
    workload.figures[side].add(wall, cpu, server_cpu, counts)
    return result


def profile_round(run, number, top=8):
    profiler = cProfile.Profile()
    profiler.enable()
    run(number)
    profiler.disable()
    out = io.StringIO()
    pstats.Stats(profiler, stream=out).sort_stats("tottime").print_stats(top)
    lines = out.getvalue().splitlines()
    start = next((i for i, line in enumerate(lines) if "ncalls" in line), 0)
    return "\n".join(lines[start:])


# python-ldap's side.

def view_controls():
    """python-ldap's virtual list view controls, but sending the view's context back (its own
    request control leaves it out, so each request would sort the container again and hold
    one more of the server's sort states) and reading it as bytes."""
    from ldap.controls.vlv import (ByOffsetType, TargetType, VirtualListViewRequestType,
                                   VirtualListViewResponseType, VLVRequestControl,
                                   VLVResponseControl)
    from pyasn1.codec.ber import decoder, encoder

    class ViewRequest(VLVRequestControl):
        def encodeControlValue(self):
            request = VirtualListViewRequestType()
            request.setComponentByName("beforeCount", self.before_count)
            request.setComponentByName("afterCount", self.after_count)
            target = TargetType()
            if self.offset is not None:
                by_offset = ByOffsetType()
                by_offset.setComponentByName("offset", self.offset)
                by_offset.setComponentByName("contentCount", self.content_count)
                target.setComponentByName("byOffset", by_offset)
            else:
                target.setComponentByName("greaterThanOrEqual", self.greater_than_or_equal)
            request.setComponentByName("target", target)
            if self.context_id is not None:
                request.setComponentByName("contextID", self.context_id)
            return encoder.encode(request)

    class ViewResponse(VLVResponseControl):
        def decodeControlValue(self, encoded):
            response, _ = decoder.decode(encoded, asn1Spec=VirtualListViewResponseType())
            self.target_position = int(response.getComponentByName("targetPosition"))
            self.content_count = int(response.getComponentByName("contentCount"))
            context = response.getComponentByName("contextID")
            self.context_id = bytes(context) if context.hasValue() else None

    return ViewRequest, ViewResponse


class LdapSide:
    def __init__(self, url, root_dn, password, timeout):
        import ldap
        from ldap.controls.sss import SSSRequestControl
        self.ldap = ldap
        self.sss = SSSRequestControl
        self.vlv, self.vlv_response = view_controls()
        self.conn = ldap.initialize(url)
        self.conn.set_option(ldap.OPT_PROTOCOL_VERSION, 3)
        self.conn.set_option(ldap.OPT_NETWORK_TIMEOUT, timeout)
        self.conn.set_option(ldap.OPT_TIMEOUT, timeout)
        self.conn.simple_bind_s(root_dn, password)
        self.busy_retries = 0

    def listing(self):
        found = self.conn.search_s(PEOPLE, self.ldap.SCOPE_ONELEVEL, "(objectClass=*)",
                                   ["objectClass"])
        return [dn.split(",", 1)[0] for dn, _ in found]

    def search(self, prefix):
        from ldap.filter import escape_filter_chars
        found = self.conn.search_s(
            SUFFIX, self.ldap.SCOPE_SUBTREE,
            f"(&(objectClass=inetOrgPerson)(cn={escape_filter_chars(prefix)}*))", ["1.1"])
        return [dn for dn, _ in found]

    def phone(self, uid):
        found = self.conn.search_s(f"uid={uid},{PEOPLE}", self.ldap.SCOPE_BASE,
                                   "(objectClass=*)", ["telephoneNumber"])
        return found[0][1]["telephoneNumber"][0].decode()

    def set_phone(self, uid, value):
        self.conn.modify_s(f"uid={uid},{PEOPLE}",
                           [(self.ldap.MOD_REPLACE, "telephoneNumber", [value.encode()])])

    def view(self, context, before=0, after=0, offset=None, count=None, value=None):
        """One sorted, virtual-list-view search of ou=People's children: the names found,
        the content count and the view's context for the next request."""
        controls = [self.sss(criticality=True, ordering_rules=SORT_KEYS),
                    self.vlv(criticality=True, before_count=before, after_count=after,
                             offset=offset, content_count=count, greater_than_or_equal=value,
                             context_id=context)]
        for attempt in range(1, BUSY_ATTEMPTS + 1):
            msgid = self.conn.search_ext(PEOPLE, self.ldap.SCOPE_ONELEVEL, "(objectClass=*)",
                                         ["objectClass"], serverctrls=controls)
            try:
                _, found, _, response = self.conn.result3(
                    msgid, resp_ctrl_classes={self.vlv_response.controlType: self.vlv_response})
                break
            except self.ldap.BUSY:
                # slapd answers busy to a request on a list while it still finishes the last
                # one it answered on it; a moment later the list is free again.
                if context is None or attempt == BUSY_ATTEMPTS:
                    raise
                self.busy_retries += 1
                time.sleep(BUSY_PAUSE * attempt)
        view = next(c for c in response if c.controlType == self.vlv_response.controlType)
        return [dn.split(",", 1)[0] for dn, _ in found], view.content_count, view.context_id


# riviz's side.

def search_names(riviz, ctl, pattern, start):
    """The full names a synchronous subtree search for users by name pattern finds below
    start, as its SearchCompleted event delivers them."""
    class Results:
        names = None

        def OnSearchCompleted(self, results):
            self.names = [n for n in results if n is not None]

    results = Results()
    with riviz.connect(ctl, results):
        ctl.Search(pattern, "User", riviz.constants.SEARCH_SUBTREE, start,
                   riviz.constants.SEARCH_SYNCHRONOUS)
        riviz.pump(0)
    if results.names is None:
        raise RuntimeError("the synchronous search raised no SearchCompleted")
    return results.names


class RivizSide:
    def __init__(self, riviz, people=PEOPLE_FULL):
        self.riviz = riviz
        self.ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
        self.ctl.FullName = people
        self.entries = self.ctl.Entries

    def listing(self):
        return [e.ShortName for e in self.ctl.Entries]

    def search(self, prefix):
        return search_names(self.riviz, self.ctl, prefix + "*", ROOT_FULL)

    def phone(self, uid):
        return self.entries.Item(f"{USER_RDN_TYPE}={uid}").GetFieldValue(PHONE_FIELD)

    def set_phone(self, uid, value):
        entry = self.entries.Item(f"{USER_RDN_TYPE}={uid}")
        entry.SetFieldValue(PHONE_FIELD, value)
        entry.Update()

    def sorted_entries(self):
        """The collection sorted by surname, listed afresh (a new walk), and its count. The
        sort settings are the module's: the caller turns them off again (unsorted). Turning
        them on sets the default index, so the index comes after."""
        self.ctl.SortedEntries = True
        self.ctl.SortBy = "Surname"
        entries = self.ctl.Entries
        entries.Refresh()
        return entries, entries.Count

    def unsorted(self):
        self.ctl.SortedEntries = False

    def find(self, value, reads):
        names = []
        try:
            entry = self.ctl.FindEntry(PEOPLE_FULL, "Surname", value)
            names.append(entry.ShortName)
            while len(names) < reads:
                names.append(self.ctl.FindNextEntry().ShortName)
        except self.riviz.DispatchError as e:
            if e.code != NO_MORE_ENTRIES:
                raise
        return names


def just_below(value):
    """A value that sorts right below value among the surnames (ASCII letters). slapd compares
    a view's target value with the first sort key alone as though the later keys were absent,
    and absent sorts last, so "at or after Lee" lands after every Lee; asking for what comes
    after the last possible "Led..." finds the first Lee."""
    return value[:-1] + chr(ord(value[-1]) - 1) + "~~~~"


def short(name):
    """uid=x or UniqueID=x as x, for comparing the sides' names."""
    return name.split("=", 1)[1].lower()


def make_workloads(args, users, ours, theirs):
    uids = [u.uid for u in users]
    pool = uids[:]
    random.Random(11).shuffle(pool)
    cold_rounds = min(args.rounds, len(pool) // (2 * args.reads))
    repeat_names = random.Random(12).sample(uids, args.reads)
    surnames = sorted({u.surname for u in users})

    def cold(number, side):
        at = (2 * number + side) * args.reads
        return pool[at:at + args.reads]

    def writes(number, side):
        chosen = random.Random(100 + 2 * number + side)
        return [(chosen.choice(uids), f"+1 555 9{number:03d} {i:04d}") for i in range(args.writes)]

    def jumps(number, count):
        chosen = random.Random(200 + number)
        return [chosen.randrange(max(1, count - JUMP_READS)) for _ in range(JUMPS)]

    def typedowns(number):
        chosen = random.Random(300 + number)
        return [chosen.choice(surnames)[:chosen.randint(1, 3)] for _ in range(JUMPS)]

    def ours_vlv(number):
        try:
            entries, count = ours.sorted_entries()
            read = []
            for at in jumps(number, count):
                read.append([entries.Item(at + k).ShortName for k in range(JUMP_READS)])
            return count, read
        finally:
            ours.unsorted()

    def theirs_vlv(number):
        _, count, context = theirs.view(None, offset=1, count=0)
        read = []
        for at in jumps(number, count):
            names, count, context = theirs.view(context, after=JUMP_READS - 1, offset=at + 1,
                                                count=count)
            read.append(names)
        return count, read

    def theirs_typedown(number):
        read, context = [], None
        for value in typedowns(number):
            names, _, context = theirs.view(context, after=JUMP_READS - 1,
                                            value=just_below(value))
            read.append(names)
        return read

    def same_sets(a, b):
        return sorted(short(n.split("\\")[-1].split(",")[0]) for n in a) == \
            sorted(short(n.split(",")[0]) for n in b)

    def same_views(a, b):
        return a[0] == b[0] and all(list(map(short, x)) == list(map(short, y))
                                    for x, y in zip(a[1], b[1]))

    def same_typedowns(a, b):
        return all(list(map(short, x)) == list(map(short, y)) for x, y in zip(a, b))

    return [
        Workload("list", f"list {len(users)} children, names", len(users),
                 lambda n: ours.listing(), lambda n: theirs.listing(),
                 lambda a, b: sorted(map(short, a)) == sorted(map(short, b))),
        Workload("search", "subtree search by class and cn prefix, x" + str(len(SEARCH_PREFIXES)),
                 len(SEARCH_PREFIXES),
                 lambda n: [x for p in SEARCH_PREFIXES for x in ours.search(p)],
                 lambda n: [x for p in SEARCH_PREFIXES for x in theirs.search(p)], same_sets),
        Workload("read-cold", f"read telephone of {args.reads} users, cold", args.reads,
                 lambda n: [ours.phone(u) for u in cold(n % cold_rounds, 0)],
                 lambda n: [theirs.phone(u) for u in cold(n % cold_rounds, 1)],
                 lambda a, b: len(a) == len(b)),
        Workload("read-repeat", f"read telephone of {args.reads} users, repeated", args.reads,
                 lambda n: [ours.phone(u) for u in repeat_names],
                 lambda n: [theirs.phone(u) for u in repeat_names]),
        Workload("modify", f"{args.writes} modifies (replace telephone)", args.writes,
                 lambda n: [ours.set_phone(u, v) for u, v in writes(n, 0)] and None,
                 lambda n: [theirs.set_phone(u, v) for u, v in writes(n, 1)] and None),
        Workload("vlv", f"sorted by surname: {JUMPS} jumps x {JUMP_READS} reads", JUMPS,
                 ours_vlv, theirs_vlv, same_views),
        Workload("typedown", f"sorted by surname: {JUMPS} type-downs x {JUMP_READS} reads", JUMPS,
                 lambda n: [ours.find(v, JUMP_READS) for v in typedowns(n)], theirs_typedown,
                 same_typedowns),
    ], cold_rounds


def sides_of(workload, which):
    sides = [("python-ldap", workload.theirs), ("riviz", workload.ours)]
    return [(side, run) for side, run in sides if which in ("both", side)]


def report(workloads, rounds_done):
    print()
    print(f"{'workload':<48} {'riviz':>10} {'python-ldap':>12} {'ratio':>6}  target")
    failed = []
    for w in workloads:
        ours, theirs = w.figures["riviz"], w.figures["python-ldap"]
        row = f"{w.label:<48} {_seconds(ours.times):>10} {_seconds(theirs.times):>12}"
        if ours.times and theirs.times:
            ratio = statistics.median(ours.times) / statistics.median(theirs.times)
            met = ratio <= TARGET
            row += f" {ratio:>6.2f}  {'met' if met else 'NOT met'}"
        elif ours.failure:
            met = False
            row += f" {'-':>6}  NOT met"
        else:
            met = True
        if not met:
            failed.append(w.name)
        print(row)
        for side, figures in w.figures.items():
            if figures.failure:
                print(f"    {side}: {figures.failure}")
    print(f"(median of the rounds each side ran, {rounds_done} at most; ratio = riviz / "
          f"python-ldap, target <= {TARGET})")
    print()
    print("where the time goes (medians per round: wall and CPU times, the server's operations "
          "and entries sent)")
    print(f"{'workload':<12} {'side':<12} {'wall':>9} {'client cpu':>11} {'slapd cpu':>10} "
          f"{'ops/item':>9} {'entries':>8}  operations")
    for w in workloads:
        for side, figures in w.figures.items():
            if not figures.times:
                continue
            ops = {k: statistics.median(c.get(k, 0) for c in figures.counts) for k in MONITOR_OPS}
            entries = statistics.median(c.get("Entries", 0) for c in figures.counts)
            mix = ", ".join(f"{v:g} {k.lower()}" for k, v in ops.items() if v) or "none"
            print(f"{w.name:<12} {side:<12} {_seconds(figures.times):>9} "
                  f"{_seconds(figures.cpu):>11} {_seconds(figures.server_cpu):>10} "
                  f"{sum(ops.values()) / w.items:>9.3g} {entries:>8g}  {mix}")
    return failed


def _seconds(times):
    if not times:
        return "-"
    m = statistics.median(times)
    return f"{m:.3f} s" if m >= 0.01 else f"{m * 1000:.2f} ms"


MONITOR_DATABASE = """dn: olcDatabase=monitor,cn=config
changetype: add
objectClass: olcDatabaseConfig
olcDatabase: monitor
olcAccess: to * by dn.exact="{root}" read by * none
"""


DURABLE = """dn: olcDatabase={1}mdb,cn=config
changetype: modify
replace: olcDbNoSync
olcDbNoSync: FALSE
"""


def start_server(slapd, ldif, lifetime, durable, syncprov):
    """Our own slapd with the users loaded offline (slapadd into the stopped server's
    database, then started again) and a monitor database for the counters; with syncprov,
    the suffix's change marker (contextCSN) that lets riviz's walks share a sorted list."""
    server = slapd.SlapdServer(suffix=SUFFIX, lifetime=lifetime, syncprov=syncprov)
    try:
        server.stop()
        subprocess.run(["/usr/sbin/slapadd", "-q", "-F", os.path.join(server.folder, "config"),
                        "-b", SUFFIX, "-l", ldif], check=True, capture_output=True, timeout=300)
        server.start()
        server.modify(MONITOR_DATABASE.format(root=server.root_dn))
        if durable:
            server.modify(DURABLE)
    except BaseException:
        server.close()
        raise
    return server


def slapd_pid(server):
    with open(os.path.join(server.folder, "slapd.pid")) as f:
        return int(f.read().strip())


def configure_client(build, folder, server, password_file):
    """A client configuration of the run's own naming the server as the tree BENCH, bound as
    the root DN (ktr attach writes it once it has bound and read the base)."""
    config = os.path.join(folder, "client.conf")
    subprocess.run([os.path.join(build, "bin", "ktr"), "attach", "--tree", TREE,
                    "--uri", server.uri, "--base", SUFFIX, "--bind-dn", server.root_dn,
                    "--password-file", password_file, "--timeout", "60", "--config", config],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)
    os.environ["KTR_CLIENT_CONFIG"] = config


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"),
                        help="the CMake build folder with the python package and bin/ktr "
                             "(default: build-bench)")
    parser.add_argument("--users", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--reads", type=int, default=10_000)
    parser.add_argument("--writes", type=int, default=10_000)
    parser.add_argument("--only", default="", help="workloads to run, separated by ','")
    parser.add_argument("--sides", choices=("both", "riviz", "python-ldap"), default="both",
                        help="measure one side alone (for a profiler)")
    parser.add_argument("--profile", action="store_true",
                        help="a cProfile of one more round of each side, per workload")
    parser.add_argument("--deadline", type=float, default=540,
                        help="seconds after which no new round starts (default 540)")
    parser.add_argument("--round-limit", type=float, default=60,
                        help="seconds after which a side's round is not repeated (default 60)")
    parser.add_argument("--durable", action="store_true",
                        help="let slapd sync each write to disk (by default it does not, so "
                             "that the disk does not hide the clients' costs)")
    parser.add_argument("--no-syncprov", action="store_true",
                        help="leave the syncprov overlay out: no change marker, so every new "
                             "walk of riviz makes a new sorted list")
    args = parser.parse_args()
    if args.reads * 2 > args.users:
        parser.error("cold reads need --users at least twice --reads")
    deadline = Deadline(args.deadline)
    build = os.path.abspath(args.build)
    for needed in ("python/riviz/__init__.py", "bin/ktr"):
        if args.sides != "python-ldap" and not os.path.exists(os.path.join(build, needed)):
            parser.error(f"{os.path.join(build, needed)} is missing: build the _riviz, dircli32 "
                         f"and ktr targets there")
    sys.path.insert(0, os.path.join(build, "python"))
    import slapd  # tests/support/slapd.py

    folder = tempfile.mkdtemp(prefix="riviz-ldapcmp-")
    os.chmod(folder, 0o700)
    server = None
    try:
        users = ldap_users.make_users(args.users)
        ldif = os.path.join(folder, "users.ldif")
        ldap_users.write_ldif(ldif, PEOPLE, users)
        started = time.perf_counter()
        server = start_server(slapd, ldif, lifetime=int(args.deadline) + 300,
                              durable=args.durable, syncprov=not args.no_syncprov)
        print(f"slapd on {server.uri} with {args.users} users, ready in "
              f"{time.perf_counter() - started:.1f} s", flush=True)
        password_file = os.path.join(folder, "root.pw")
        server.write_root_password_file(password_file)
        with open(password_file) as f:
            password = f.read().strip()
        theirs = LdapSide(server.uri, server.root_dn, password, timeout=60)
        monitor = Monitor(LdapSide(server.uri, server.root_dn, password, timeout=60).conn,
                          slapd_pid(server))
        del password
        ours = None
        if args.sides != "python-ldap":
            configure_client(build, folder, server, password_file)
            import riviz
            ours = RivizSide(riviz)
        workloads, cold_rounds = make_workloads(args, users, ours, theirs)
        if args.only:
            chosen = set(args.only.split(","))
            workloads = [w for w in workloads if w.name in chosen]
        done = 0
        for number in range(args.rounds):
            if deadline.passed():
                print(f"deadline: stopped after {done} rounds")
                break
            for w in workloads:
                if w.name == "read-cold" and number >= cold_rounds:
                    continue
                sides = sides_of(w, args.sides)
                if number % 2:
                    sides.reverse()
                found = {}
                for side, run in sides:
                    figures = w.figures[side]
                    if figures.failure:
                        continue
                    try:
                        found[side] = run_round(w, side, run, number, monitor)
                    except Exception as e:  # a side's failure ends its part, not the run
                        figures.failure = f"{type(e).__name__}: {e}"
                        print(f"{w.name}, {side}: {figures.failure}", flush=True)
                        continue
                    if figures.times[-1] > args.round_limit:
                        figures.failure = (f"a round took {figures.times[-1]:.0f} s, more than "
                                           f"--round-limit; not repeated")
                if len(found) == 2 and not w.check(found["riviz"], found["python-ldap"]):
                    print(f"{w.name}: the sides found different things in round {number + 1}")
            done += 1
            print(f"round {done} of {args.rounds} done", flush=True)
        failed = report(workloads, done)
        if theirs.busy_retries:
            print(f"python-ldap's view requests retried after a busy answer: {theirs.busy_retries}")
        if args.profile:
            for w in workloads:
                if w.name == "read-cold":
                    continue  # every name is used by the rounds
                for side, run in sides_of(w, args.sides):
                    print(f"\ncProfile, {w.name}, {side}:")
                    print(profile_round(run, done))
        return 1 if failed else 0
    finally:
        if server is not None:
            server.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
