"""The users of the LDAP comparison: given names and surnames drawn from lists of common ones,
each user named by a unique uid, written as LDIF."""

import random

GIVEN_NAMES = """
James Mary Robert Patricia John Jennifer Michael Linda David Elizabeth William Barbara Richard
Susan Joseph Jessica Thomas Sarah Charles Karen Christopher Lisa Daniel Nancy Matthew Betty
Anthony Margaret Mark Sandra Donald Ashley Steven Kimberly Paul Emily Andrew Donna Joshua
Michelle Kenneth Carol Kevin Amanda Brian Dorothy George Melissa Timothy Deborah Ronald
Stephanie Edward Rebecca Jason Sharon Jeffrey Laura Ryan Cynthia Jacob Kathleen Gary Amy
Nicholas Angela Eric Shirley Jonathan Anna Stephen Brenda Larry Pamela Justin Emma Scott Nicole
Brandon Helen Benjamin Samantha Samuel Katherine Gregory Christine Alexander Debra Frank Rachel
Patrick Carolyn Raymond Janet Jack Catherine Dennis Maria Jerry Heather Tyler Diane Aaron Ruth
Jose Julie Adam Olivia Nathan Joyce Henry Virginia Douglas Victoria Zachary Kelly Peter Lauren
Kyle Christina Ethan Joan Walter Evelyn Noah Judith Jeremy Megan Christian Andrea Keith Cheryl
Roger Hannah Terry Jacqueline Gerald Martha Harold Gloria Sean Teresa Austin Ann Carl Sara
Arthur Madison Lawrence Frances Dylan Kathryn Jesse Janice Jordan Jean Bryan Abigail Billy
Alice Joe Judy Bruce Sophia Gabriel Grace Logan Denise Albert Amber Willie Doris Alan Marilyn
Juan Danielle Wayne Beverly Elijah Isabella Randy Theresa Roy Diana Vincent Natalie Ralph
Brittany Eugene Charlotte Russell Marie Bobby Kayla Mason Alexis Philip Lori Louis Annette
""".split()

SURNAMES = """
Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez Lopez
Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson White Harris
Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott Torres Nguyen Hill
Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter Roberts Gomez Phillips
Evans Turner Diaz Parker Cruz Edwards Collins Reyes Stewart Morris Morales Murphy Cook Rogers
Gutierrez Ortiz Morgan Cooper Peterson Bailey Reed Kelly Howard Ramos Kim Cox Ward Richardson
Watson Brooks Chavez Wood James Bennett Gray Mendoza Ruiz Hughes Price Alvarez Castillo
Sanders Patel Myers Long Ross Foster Jimenez Powell Jenkins Perry Russell Sullivan Bell Coleman
Butler Henderson Barnes Gonzales Fisher Vasquez Simmons Romero Jordan Patterson Alexander
Hamilton Graham Reynolds Griffin Wallace Moreno West Cole Hayes Bryant Herrera Gibson Ellis
Tran Medina Aguilar Stevens Murray Ford Castro Marshall Owens Harrison Fernandez McDonald
Woods Washington Kennedy Wells Vargas Henry Chen Freeman Webb Tucker Guzman Burns Crawford
Olson Simpson Porter Hunter Gordon Mendez Silva Shaw Snyder Mason Dixon Munoz Hunt Hicks Holmes
Palmer Wagner Black Robertson Boyd Rose Stone Salazar Fox Warren Mills Meyer Rice Schmidt Garza
Daniels Ferguson Nichols Stephens Soto Weaver Ryan Gardner Payne Grant Dunn Kelley Spencer
Hawkins Arnold Pierce Vazquez Hansen Peters Santos Hart Bradley Knight Elliott Cunningham
Duncan Armstrong Hudson Carroll Lane Riley Andrews Alvarado Ray Delgado Berry Perkins Hoffman
Johnston Matthews Pena Richards Contreras Willis Carpenter Lawrence Sandoval Guerrero George
Chapman Rios Estrada Ortega Watkins Greene Nunez Wheeler Valdez Harper Burke Larson Santiago
Maldonado Morrison Franklin Carlson Austin Dominguez Carr Lawson Jacobs Obrien Lynch Singh
Vega Bishop Montgomery Oliver Jensen Harvey Williamson Gilbert Dean Sims Espinoza Howell Li
Wong Reid Hanson Le McCoy Garrett Burton Fuller Wang Weber Welch Rojas Lucas Marquez Fields
Park Yang Little Banks Padilla Day Walsh Bowman Schultz Luna Fowler Mejia Davidson Acosta
""".split()


# Surnames named after places and trades, made of a first part and an ending ("Ash" + "ford"):
# with the common ones above they give a few thousand, as a real directory of this size has.
SURNAME_STARTS = """
Ash Bar Black Brad Bram Brook Bur Cal Cam Cars Chad Chal Chester Clay Cole Crans Dal Dar Dun Eas
Elling Fair Farn Fen Gar Glad Gold Green Had Hal Ham Hart Hawk Hazel Hol Hough Kent Kings Lang
Lind Lock Mar Mel Mid Mil Mor New Nor Oak Pem Pen Rad Ran Red Rock Ros Rut Sal Sand Shel Ship
Stan Stock Thorn Wad Wake Wal War Wes Whit Win Wood
""".split()
SURNAME_ENDS = """
bourne bridge brook bury by combe croft dale den field ford gate ham hurst ington land ley low
man more mouth ridge shaw stead ton well wick win wood worth
""".split()


def surname_list():
    """The common surnames, then the made ones not among them: a fixed list in a fixed order,
    the most common first."""
    names = list(SURNAMES)
    known = set(names)
    for start in SURNAME_STARTS:
        for end in SURNAME_ENDS:
            name = start + end
            if name not in known:
                known.add(name)
                names.append(name)
    return names


class User:
    __slots__ = ("uid", "given", "surname", "phone")

    def __init__(self, uid, given, surname, phone):
        self.uid, self.given, self.surname, self.phone = uid, given, surname, phone

    @property
    def cn(self):
        return f"{self.given} {self.surname}"


def make_users(count, seed=1):
    """count users with unique uids (given_surname, numbered from the second of a pair on). A
    dotted client name cannot hold a "." in a value, hence the underscore."""
    chosen = random.Random(seed)
    taken = {}
    users = []
    for i in range(count):
        given, surname = chosen.choice(GIVEN_NAMES), chosen.choice(SURNAMES)
        base = f"{given}_{surname}".lower()
        n = taken.get(base, 0) + 1
        taken[base] = n
        uid = base if n == 1 else f"{base}{n}"
        users.append(User(uid, given, surname, f"+1 555 {i // 10000:04d} {i % 10000:04d}"))
    return users


def write_ldif(path, container, users):
    """The container (an organizational unit right below an existing suffix) and the users in it."""
    unit = container.split(",", 1)[0].split("=", 1)[1]
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"dn: {container}\nobjectClass: organizationalUnit\nou: {unit}\n\n")
        for u in users:
            f.write(f"dn: uid={u.uid},{container}\nobjectClass: inetOrgPerson\nuid: {u.uid}\n"
                    f"cn: {u.cn}\nsn: {u.surname}\ngivenName: {u.given}\n"
                    f"mail: {u.uid}@bench.example\ntelephoneNumber: {u.phone}\n\n")


# Descriptions of the numbered users: a role and a site.
ROLES = ["Engineer", "Accountant", "Sales", "Support", "Manager", "Analyst", "Designer", "Clerk"]
SITES = ["Leeds", "Lyon", "Porto", "Graz", "Turku", "Gent", "Brno", "Cork"]


class NumberedUser:
    __slots__ = ("uid", "given", "surname", "mail", "phone", "description")

    def __init__(self, uid, given, surname, mail, phone, description):
        self.uid, self.given, self.surname = uid, given, surname
        self.mail, self.phone, self.description = mail, phone, description

    @property
    def cn(self):
        return f"{self.given} {self.surname}"


def make_numbered_users(count, seed=1):
    """count users named u0000000, u0000001, ... as a directory numbering its staff names them:
    given names uniformly from the list, surnames from surname_list() weighted by rank (the
    commonest about 2 % of users, the rarest a hundredth as many), as real surnames spread."""
    chosen = random.Random(seed)
    surnames = surname_list()
    weights = [1 / (rank + 1) ** 0.6 for rank in range(len(surnames))]
    picked = chosen.choices(surnames, weights, k=count)
    taken = {}
    users = []
    for i in range(count):
        given, surname = chosen.choice(GIVEN_NAMES), picked[i]
        base = f"{given}.{surname}".lower()
        n = taken.get(base, 0) + 1
        taken[base] = n
        mail = f"{base}@bench.example" if n == 1 else f"{base}{n}@bench.example"
        description = f"{chosen.choice(ROLES)}, {chosen.choice(SITES)}"
        users.append(NumberedUser(f"u{i:07d}", given, surname, mail,
                                  f"+1 555 {i // 10000:04d} {i % 10000:04d}", description))
    return users


def write_numbered_ldif(path, suffix, container, users):
    """The suffix entry (a domain), the container (an organizational unit right
    below it) and the users in it, in that order."""
    dc = suffix.split(",", 1)[0].split("=", 1)[1]
    unit = container.split(",", 1)[0].split("=", 1)[1]
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"dn: {suffix}\nobjectClass: domain\ndc: {dc}\n\n")
        f.write(f"dn: {container}\nobjectClass: organizationalUnit\nou: {unit}\n\n")
        for u in users:
            f.write(f"dn: uid={u.uid},{container}\nobjectClass: inetOrgPerson\nuid: {u.uid}\n"
                    f"cn: {u.cn}\nsn: {u.surname}\ngivenName: {u.given}\nmail: {u.mail}\n"
                    f"telephoneNumber: {u.phone}\ndescription: {u.description}\n\n")
