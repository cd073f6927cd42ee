#!/usr/bin/python3
"""The cost of single automation calls from Python on an embedded store: Item by name, Item with
GetFieldValue, and Item with SetFieldValue and Update, on random users of one container.

    bench/calls_bench.py --build build-a [--build build-b ...] [--users 100000] [--reads 10000]
    bench/calls_bench.py --build build-a --child read --reads 20000   # one timed loop, for perf

One tree (100,000 users named UniqueID=u0000000..., as bench/ldap_users.py makes them) is made
with the first build's ktr; each build then runs the loops in a child process of its own, the
builds taking turns round by round, so that the machine's load falls on all of them alike. Every
loop reads users in a fresh random order (no user twice running). A child given --child runs one
loop once and prints its time, for `perf stat -e instructions:u` (compare --reads N with
--reads 0 to take the setup out) on a tree kept with --keep DIR --rounds 0. Run by hand; the tests do not run it.
"""

import argparse
import os
import random
import secrets
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ldap_users  # noqa: E402

CONTAINER = "KTR:\\\\BENCH\\O=Bench\\OU=People"
LOOPS = ("item", "read", "modify")


def make_tree(build, folder, users):
    ldif = os.path.join(folder, "users.ldif")
    people = ldap_users.make_numbered_users(users)
    with open(ldif, "w", encoding="utf-8") as f:
        f.write("dn: o=Bench\nobjectClass: organization\no: Bench\n\n")
        f.write("dn: ou=People,o=Bench\nobjectClass: organizationalUnit\nou: People\n\n")
        for u in people:
            f.write(f"dn: uid={u.uid},ou=People,o=Bench\nobjectClass: inetOrgPerson\n"
                    f"uid: {u.uid}\ncn: {u.cn}\nsn: {u.surname}\ngivenName: {u.given}\n"
                    f"mail: {u.mail}\ntelephoneNumber: {u.phone}\n"
                    f"description: {u.description}\n\n")
    ktr = os.path.join(build, "bin", "ktr")
    password = os.path.join(folder, "admin.pw")
    fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(secrets.token_urlsafe(24) + "\n")
    subprocess.run([ktr, "init", "--tree", "BENCH", "--store", os.path.join(folder, "bench.ktr"),
                    "--org", "O=Bench", "--admin-password-file", password], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([ktr, "import", "--tree", "BENCH", ldif], check=True,
                   stdout=subprocess.DEVNULL)


def child(build, loop, reads, users, seed):
    sys.path.insert(0, os.path.join(build, "python"))
    import riviz
    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    ctl.FullName = CONTAINER
    entries = ctl.Entries
    order = list(range(users))
    random.Random(seed).shuffle(order)
    names = [f"UniqueID=u{i:07d}" for i in order[:reads]]
    start = time.perf_counter()
    if loop == "item":
        for name in names:
            entries.Item(name)
    elif loop == "read":
        for name in names:
            entries.Item(name).GetFieldValue("Telephone Number")
    else:
        for i, name in enumerate(names):
            e = entries.Item(name)
            e.SetFieldValue("Description", f"v{i}")
            e.Update()
    elapsed = time.perf_counter() - start
    print(f"{elapsed / max(reads, 1) * 1e6:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", required=True)
    parser.add_argument("--users", type=int, default=100_000)
    parser.add_argument("--reads", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--loops", default=",".join(LOOPS))
    parser.add_argument("--child", choices=LOOPS)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="make the tree in this new folder and keep it (a child "
                        "then runs with KTR_CLIENT_CONFIG=<folder>/client.conf)")
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.build]
    if args.child:
        child(builds[0], args.child, args.reads, args.users, args.seed)
        return 0

    if args.keep:
        os.makedirs(args.keep)
    folder = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="riviz-calls-")
    try:
        os.environ["KTR_CLIENT_CONFIG"] = os.path.join(folder, "client.conf")
        make_tree(builds[0], folder, args.users)
        loops = args.loops.split(",")
        times = {(b, l): [] for b in builds for l in loops}
        seed = 100
        for _ in range(args.rounds):
            for loop in loops:
                seed += 1
                for b in builds:
                    out = subprocess.run(
                        [sys.executable, os.path.abspath(__file__), "--build", b, "--child", loop,
                         "--reads", str(args.reads), "--users", str(args.users),
                         "--seed", str(seed)],
                        check=True, capture_output=True, text=True,
                        env=dict(os.environ, LD_LIBRARY_PATH=os.path.join(b, "lib")))
                    times[(b, loop)].append(float(out.stdout.split()[-1]))
        if args.rounds == 0:
            return 0
        print(f"{'build':40} " + " ".join(f"{l + ' us':>12}" for l in loops) + "   (median)")
        for b in builds:
            row = []
            for loop in loops:
                t = sorted(times[(b, loop)])
                row.append(f"{t[len(t) // 2]:12.2f}")
            print(f"{os.path.basename(b):40} " + " ".join(row))
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
